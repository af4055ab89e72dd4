// test-label: threading
#include "common/log/log_task_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

namespace base::log {
namespace {

TEST(LogTaskQueueTest, RunsTasksInOrderAndDrainsOnStop) {
  LogTaskQueue queue;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Parks the worker so that all 1000 tasks are still queued or being queued behind it, which
  // gives Stop() a real backlog to drain.
  ASSERT_TRUE(queue.Post([released] { released.wait(); }));
  std::vector<int> ran;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(queue.Post([&ran, i] { ran.push_back(i); }));
  release.set_value();
  queue.Stop();
  // The vector has no lock; it can be read here because Stop() returns after the last task.
  ASSERT_EQ(ran.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(ran[i], i);
}

TEST(LogTaskQueueTest, TaskPostedToAnIdleWorkerJustBeforeStopRuns) {
  // Whether the worker is already idle depends on timing, hence many rounds.
  for (int round = 0; round < 50; ++round) {
    LogTaskQueue queue;
    bool ran = false;
    ASSERT_TRUE(queue.Post([&ran] { ran = true; }));
    queue.Stop();
    EXPECT_TRUE(ran) << round;
  }
}

TEST(LogTaskQueueTest, PostAfterStopIsRefusedAndReleasesTheTask) {
  LogTaskQueue queue;
  queue.Stop();
  queue.Stop();
  auto held = std::make_shared<int>(1);
  EXPECT_FALSE(queue.Post([held] {}));
  // A refused task that was kept would hold a second reference.
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_TRUE(queue.stopped());
}

}  // namespace
}  // namespace base::log
