// test-label: threading
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/threading/message_looper_default.h"
#include "core/threading/runnable_message_impl.h"
#include "tests/core/threading/running_looper.h"

namespace base::threading {
namespace {

using hbtest::Gate;
using hbtest::RunningLooper;

struct Tally {
  std::atomic<int64_t> posted{0};
  std::atomic<int64_t> accepted{0};
  std::atomic<int64_t> ran{0};
  std::atomic<int64_t> destroyed{0};
};

// Counts its own end, so a leaked or twice-freed task shows in the tally.
struct Counted {
  explicit Counted(Tally* tally) : tally_(tally) {}
  Counted(const Counted&) = delete;
  ~Counted() { tally_->destroyed.fetch_add(1); }
  Tally* tally_;
};

// Producers post as fast as they can while the looper is told to quit; no
// post may reach the loop after it closed (libuv aborts on a send to a
// closed handle) and every task is released exactly once.
TEST(MessageLooperRaceTest, PostsRacingWithQuitNeverReachAClosedLoop) {
  constexpr int kRounds = 60;
  constexpr int kProducers = 24;  // more than cores: some are pre-empted mid-post
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Tally tally;
    {
      RunningLooper runner;
      std::shared_ptr<Looper> looper = runner.looper();
      std::atomic<bool> go{false};
      std::vector<std::thread> producers;
      for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
          while (!go.load()) std::this_thread::yield();
          for (;;) {
            auto counted = std::make_shared<Counted>(&tally);
            tally.posted.fetch_add(1);
            uint64_t id = looper->PostRunnable([counted, &tally] { tally.ran.fetch_add(1); },
                                               (p == 0) ? 1 : 0);
            counted.reset();
            if (id == 0) break;
            tally.accepted.fetch_add(1);
          }
        });
      }
      go.store(true);
      while (tally.accepted.load() < 100 * (round % 4 + 1)) std::this_thread::yield();
      looper->PostQuit();
      runner.Join();
      for (std::thread& t : producers) t.join();
    }
    EXPECT_EQ(tally.destroyed.load(), tally.posted.load());
    EXPECT_LE(tally.ran.load(), tally.accepted.load());
    EXPECT_EQ(tally.posted.load() - tally.accepted.load(), kProducers);
  }
}

// What a task captured posts to and removes from the same looper when it is
// destroyed: the looper must not hold its lock then.
struct PostsWhenDestroyed {
  PostsWhenDestroyed(std::shared_ptr<Looper> looper, std::promise<uint64_t>* result)
      : looper_(std::move(looper)), result_(result) {}
  ~PostsWhenDestroyed() {
    looper_->RemoveMessage(987654);
    result_->set_value(looper_->PostRunnable([] {}, 0));
  }
  std::shared_ptr<Looper> looper_;
  std::promise<uint64_t>* result_;
};

// A message whose own destructor does the same.
class SelfPostingMessage : public RunnableMessageImpl {
 public:
  SelfPostingMessage(std::shared_ptr<Looper> looper, std::promise<uint64_t>* result)
      : RunnableMessageImpl([] {}), guard_(std::move(looper), result) {}

 private:
  PostsWhenDestroyed guard_;
};

enum class End { kRan, kRemoved, kDroppedAtStop, kRefusedAfterQuit };

TEST(MessageLooperRaceTest, DestructorOfCapturedObjectMayUseTheSameLooper) {
  struct Case {
    const char* what;
    End end;
    bool as_message;
    bool follow_up_accepted;
  } cases[] = {
      {"ran", End::kRan, false, true},
      {"ran, message", End::kRan, true, true},
      {"removed", End::kRemoved, false, true},
      {"removed, message", End::kRemoved, true, true},
      {"dropped at stop", End::kDroppedAtStop, false, false},
      {"dropped at stop, message", End::kDroppedAtStop, true, false},
      {"refused after quit", End::kRefusedAfterQuit, false, false},
      {"refused after quit, message", End::kRefusedAfterQuit, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningLooper runner;
    std::shared_ptr<Looper> looper = runner.looper();
    std::promise<uint64_t> result;
    auto post = [&](int64_t delay) {
      if (c.as_message) {
        return looper->PostMsg(std::make_shared<SelfPostingMessage>(looper, &result), delay);
      }
      auto guard = std::make_shared<PostsWhenDestroyed>(looper, &result);
      return looper->PostRunnable([guard] {}, delay);
    };
    Gate gate;
    switch (c.end) {
      case End::kRan:
        EXPECT_NE(post(0), 0u);
        break;
      case End::kRemoved: {
        looper->PostRunnable([&] { gate.Wait(); }, 0);
        uint64_t id = post(0);
        EXPECT_TRUE(looper->RemoveMessage(id));
        gate.Open();
        break;
      }
      case End::kDroppedAtStop:
        EXPECT_NE(post(3600 * 1000), 0u);
        runner.Stop();
        break;
      case End::kRefusedAfterQuit:
        looper->PostQuit();
        EXPECT_EQ(post(0), 0u);
        break;
    }
    std::future<uint64_t> follow_up = result.get_future();
    ASSERT_EQ(follow_up.wait_for(hbtest::kLongWait), std::future_status::ready);
    EXPECT_EQ(follow_up.get() != 0, c.follow_up_accepted);
  }
}

}  // namespace
}  // namespace base::threading
