// test-label: threading
#include "common/include/spin_locked_shared_ptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace base {
namespace {

TEST(SpinLockedSharedPtrTest, TakeAndLoadOfEmptySlot) {
  SpinLockedSharedPtr<int> empty;
  EXPECT_EQ(empty.Take(), nullptr);
  SpinLockedSharedPtr<int> slot(std::make_shared<int>(4));
  EXPECT_EQ(*slot.Load(), 4);
  EXPECT_EQ(*slot.Load(), 4) << "Load keeps the pointer";
  auto taken = slot.Take();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 4);
  EXPECT_EQ(slot.Load(), nullptr);
  EXPECT_EQ(slot.Take(), nullptr);
}

TEST(SpinLockedSharedPtrTest, CopyMoveAndStore) {
  auto value = std::make_shared<std::string>("impl");
  SpinLockedSharedPtr<std::string> a{std::shared_ptr<std::string>(value)};
  SpinLockedSharedPtr<std::string> copy(a);
  EXPECT_EQ(copy.Load(), value);
  EXPECT_EQ(a.Load(), value);
  SpinLockedSharedPtr<std::string> moved(std::move(a));
  EXPECT_EQ(moved.Load(), value);
  EXPECT_EQ(a.Load(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from slot is empty

  SpinLockedSharedPtr<std::string> target;
  target = std::move(moved);
  EXPECT_EQ(target.Load(), value);
  EXPECT_EQ(moved.Load(), nullptr);                 // NOLINT(bugprone-use-after-move)
  SpinLockedSharedPtr<std::string>& same = target;  // a self move the compiler does not flag
  target = std::move(same);
  EXPECT_EQ(target.Load(), value) << "self move keeps the pointer";

  target.Store(std::make_shared<std::string>("other"));
  EXPECT_EQ(*target.Load(), "other");
  EXPECT_EQ(value.use_count(), 2) << "value and copy own it, the displaced slot released it";
}

// The destructor of a displaced object may itself use the slot: the store
// releases it only after the unlock, so this does not spin for ever.
struct TouchesSlotOnDestroy {
  SpinLockedSharedPtr<TouchesSlotOnDestroy>* slot;
  bool* saw_new = nullptr;
  ~TouchesSlotOnDestroy() {
    if (saw_new) *saw_new = slot->Load() != nullptr;
  }
};

TEST(SpinLockedSharedPtrTest, DisplacedObjectReleasedAfterUnlock) {
  SpinLockedSharedPtr<TouchesSlotOnDestroy> slot;
  bool saw_new = false;
  slot.Store(std::make_shared<TouchesSlotOnDestroy>(TouchesSlotOnDestroy{&slot, &saw_new}));
  slot.Store(std::make_shared<TouchesSlotOnDestroy>(TouchesSlotOnDestroy{&slot, nullptr}));
  EXPECT_TRUE(saw_new);
}

struct Counted {
  explicit Counted(std::atomic<int>* live) : live(live), payload(0x5A5A5A5A) { ++*live; }
  ~Counted() {
    payload = 0;
    --*live;
  }
  std::atomic<int>* live;
  int payload;
};

// Two threads: one loads and uses what it gets, the other takes and stores
// new objects. A load yields a whole live object or nothing.
TEST(SpinLockedSharedPtrTest, LoadRacingTakeNeverTorn) {
  std::atomic<int> live{0};
  {
    SpinLockedSharedPtr<Counted> slot(std::make_shared<Counted>(&live));
    constexpr int kRounds = 20000;
    std::atomic<bool> reading{false};
    std::atomic<bool> done{false};
    int loaded = 0, empty = 0;
    std::thread reader([&] {
      while (!done.load(std::memory_order_acquire)) {
        if (auto p = slot.Load()) {
          EXPECT_EQ(p->payload, 0x5A5A5A5A);
          ++loaded;
        } else {
          ++empty;
        }
        reading.store(true);
      }
    });
    std::thread writer([&] {
      // However late the reader starts, the writes race with its loads.
      while (!reading.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        auto taken = slot.Take();
        if (i % 2 == 0) slot.Store(std::make_shared<Counted>(&live));
        if (i % 3 == 0) {
          SpinLockedSharedPtr<Counted> copy(slot);
          slot = std::move(copy);
        }
      }
      done.store(true, std::memory_order_release);
    });
    writer.join();
    reader.join();
    EXPECT_GE(loaded + empty, 1);
  }
  EXPECT_EQ(live.load(), 0) << "every object released exactly once";
}

}  // namespace
}  // namespace base
