#include "common/include/support_weak_shared_from_this.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace base {
namespace {

class Poster : public support_weak_shared_from_this<Poster> {
 public:
  // Queues a task the way looper users do: the task holds a weak reference.
  void Post(std::vector<std::function<void()>>* queue) {
    queue->push_back([weak = weak_from_this()] {
      if (auto self = weak.lock()) ++self->runs;
    });
  }
  int runs = 0;
};

TEST(SupportWeakSharedFromThisTest, TaskDoesNothingOnceObjectIsGone) {
  std::vector<std::function<void()>> queue;
  auto poster = std::make_shared<Poster>();
  poster->Post(&queue);
  poster->Post(&queue);
  queue[0]();
  EXPECT_EQ(poster->runs, 1);
  std::weak_ptr<Poster> watch = poster;
  poster.reset();
  EXPECT_TRUE(watch.expired()) << "the queued task does not keep the object alive";
  queue[1]();  // must not touch freed memory
}

class ThrowsInConstructor : public support_weak_shared_from_this<ThrowsInConstructor> {
 public:
  ThrowsInConstructor() {
    try {
      weak_from_this();
    } catch (const std::bad_weak_ptr&) {
      threw = true;
    }
    // The standard form answers an empty reference instead.
    nothrow_expired =
        this->std::enable_shared_from_this<ThrowsInConstructor>::weak_from_this().expired();
  }
  bool threw = false;
  bool nothrow_expired = false;
};

TEST(SupportWeakSharedFromThisTest, InsideConstructorThrowsBadWeakPtr) {
  auto object = std::make_shared<ThrowsInConstructor>();
  EXPECT_TRUE(object->threw);
  EXPECT_TRUE(object->nothrow_expired);
}

TEST(SupportWeakSharedFromThisTest, UnownedObjectThrowsAndConstOverload) {
  Poster unowned;
  EXPECT_THROW(unowned.weak_from_this(), std::bad_weak_ptr);
  auto owned = std::make_shared<const Poster>();
  std::weak_ptr<const Poster> weak = owned->weak_from_this();
  EXPECT_EQ(weak.lock(), owned);
}

TEST(SupportWeakSharedFromThisTest, CopyDoesNotCopySelfReference) {
  auto original = std::make_shared<Poster>();
  Poster copy(*original);
  EXPECT_THROW(copy.weak_from_this(), std::bad_weak_ptr);
  auto assigned = std::make_shared<Poster>();
  *assigned = *original;
  EXPECT_EQ(assigned->weak_from_this().lock(), assigned);
}

}  // namespace
}  // namespace base
