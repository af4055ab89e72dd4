// test-label: threading
#include "core/threading/message_looper_win.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/threading/looper_thread.h"
#include "platform/message_window.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/log_capture.h"

namespace base::threading {
namespace {

using hbtest::kLongWait;
using hbtest::PumpUntil;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
namespace window = platform::window;

// The test's own thread is "main": it owns the window and pumps it.
class MessageLooperWinTest : public ::testing::Test {
 protected:
  // Runs before each test on a fresh fixture. The window handler captures `this`, so it is
  // registered here each time and never left pointing at the previous fixture.
  void SetUp() override {
    LooperThread::EnsureInitializedForCurrentThread();
    looper_ = LooperThread::CurrentLooper();
    ASSERT_NE(looper_, nullptr);
    window::RegisterWindowClass("HostClass", [this](window::WindowHandle, uint32_t message,
                                                    uint64_t, int64_t, const void*) {
      Record("host" + std::to_string(message));
      return int64_t{0};
    });
    host_window_ = window::CreateMessageWindow("HostClass");
    ASSERT_NE(host_window_, window::kNoWindow);
  }
  // Only the host window goes; the looper belongs to the thread and is not shut down here.
  void TearDown() override { window::DestroyMessageWindow(host_window_); }

  void Record(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    order_.push_back(what);
  }
  // Returns a copy made under the lock, so callers can compare it without holding the mutex.
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }
  size_t Count() { return Order().size(); }

  std::shared_ptr<Looper> looper_;
  window::WindowHandle host_window_ = window::kNoWindow;
  std::mutex mutex_;
  std::vector<std::string> order_;
};

TEST_F(MessageLooperWinTest, IsTheWindowLooperNamedMain) {
  EXPECT_STREQ(looper_->Name(), "main");
  EXPECT_FALSE(looper_->IsIsolate());
  // Window handles are plain integers in the window API, hence the cast from the looper's
  // pointer-typed handle.
  const auto handle = reinterpret_cast<uintptr_t>(looper_->NativeHandle());
  EXPECT_TRUE(window::IsWindowAlive(handle));
  EXPECT_NE(dynamic_cast<MessageLooperWin*>(looper_.get()), nullptr);
}

TEST_F(MessageLooperWinTest, DueMessagesRunOnePerWindowMessageWithHostMessagesBetween) {
  for (int i = 1; i <= 3; ++i) {
    ASSERT_NE(looper_->PostRunnable([this, i] { Record("task" + std::to_string(i)); }, 0), 0u);
  }
  ASSERT_EQ(window::PostWindowMessage(host_window_, 2000, 0, 0), 0);
  // One wake-up is queued ahead of the host message, however many tasks.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(window::RunOne(kLongWait), window::PumpResult::kDispatched);
  }
  // Traced by message: the wake-up runs task1 and queues another wake-up behind the host message;
  // then host2000 runs, then task2, which queues the wake-up for task3. A looper that drained its
  // queue in one go would put host2000 last.
  EXPECT_EQ(Order(), (std::vector<std::string>{"task1", "host2000", "task2", "task3"}));
  // A zero wait that times out shows the last task left no spare wake-up behind.
  EXPECT_EQ(window::RunOne(milliseconds(0)), window::PumpResult::kTimedOut);
}

TEST_F(MessageLooperWinTest, WakeUpsFromAnotherThreadAreCoalesced) {
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) looper_->PostRunnable([this] { Record("t"); }, 0);
  });
  // Joining before any pumping means all 100 posts are waiting when the first message is
  // dispatched, so the counts below are exact.
  poster.join();
  // The pending wake-up runs one task and queues the next wake-up.
  EXPECT_EQ(window::RunPending(), 1);
  // One task ran and 99 remain, although the wake-up for the next one is already queued:
  // RunPending did not go on to it.
  EXPECT_EQ(Count(), 1u);
  EXPECT_TRUE(PumpUntil([&] { return Count() == 100; }));
  EXPECT_EQ(window::RunOne(milliseconds(0)), window::PumpResult::kTimedOut);
}

TEST_F(MessageLooperWinTest, ImmediatePostFromAnotherThreadRunsAtTheNextPump) {
  std::thread poster([&] { looper_->PostRunnable([this] { Record("t"); }, 0); });
  poster.join();
  ASSERT_EQ(window::RunOne(kLongWait), window::PumpResult::kDispatched);
  EXPECT_EQ(Count(), 1u);
}

TEST_F(MessageLooperWinTest, DelayedPostFromAnotherThreadRunsOnTimeAndNotEarly) {
  // Something far later keeps the window timer armed.
  ASSERT_NE(looper_->PostRunnable([this] { Record("late"); }, 600000), 0u);
  // Handles the wake-up of the far task first, so the 50 ms post has to bring forward a timer that
  // was set for ten minutes ahead.
  window::RunPending();
  // Written by the poster and read here only after join, which orders the two accesses without a
  // lock.
  steady_clock::time_point posted;
  std::thread poster([&] {
    // Read before the post, so a slow post can only lengthen the measured time and the 50 ms lower
    // bound cannot fail through measuring alone.
    posted = steady_clock::now();
    looper_->PostRunnable([this] { Record("50ms"); }, 50);
  });
  poster.join();
  ASSERT_TRUE(PumpUntil([&] { return Count() == 1; }));
  EXPECT_GE(steady_clock::now() - posted, milliseconds(50));
  EXPECT_EQ(Order(), std::vector<std::string>{"50ms"});
}

TEST_F(MessageLooperWinTest, DelayedPostFromItsOwnThreadRunsNoEarlier) {
  const steady_clock::time_point posted = steady_clock::now();
  looper_->PostRunnable([this] { Record("20ms"); }, 20);
  ASSERT_TRUE(PumpUntil([&] { return Count() == 1; }));
  EXPECT_GE(steady_clock::now() - posted, milliseconds(20));
}

TEST_F(MessageLooperWinTest, HostLoopDrivesItThroughTheWakeupDescriptor) {
  std::thread poster([&] {
    looper_->PostRunnable([this] { Record("now"); }, 0);
    looper_->PostRunnable([this] { Record("later"); }, 30);
  });
  poster.join();
  const steady_clock::time_point deadline = steady_clock::now() + kLongWait;
  // The deadline ends the loop if a task never arrives; the order check below then fails instead
  // of the test hanging.
  while (Count() < 2 && steady_clock::now() < deadline) {
    // Stands in for a host with its own event loop: it sleeps on the descriptor and calls the
    // window code only when that is readable. The delayed task must make it readable too, not just
    // the immediate post.
    pollfd fd{window::WakeupFd(), POLLIN, 0};
    if (poll(&fd, 1, 1000) > 0) window::DispatchReady();
  }
  EXPECT_EQ(Order(), (std::vector<std::string>{"now", "later"}));
}

TEST_F(MessageLooperWinTest, AfterStopPostsAreRefusedAndTheHandleIsNull) {
  // Kept from before the quit, because NativeHandle answers null afterwards and the old window
  // could not be checked any more.
  const auto handle = reinterpret_cast<uintptr_t>(looper_->NativeHandle());
  looper_->PostRunnable([this] { Record("before"); }, 0);
  looper_->PostQuit();
  // Refused with id 0 as soon as the quit is posted, before any pumping. The earlier task was
  // accepted, so it still runs.
  EXPECT_EQ(looper_->PostRunnable([this] { Record("after"); }, 0), 0u);
  EXPECT_TRUE(PumpUntil([&] { return looper_->NativeHandle() == nullptr; }));
  EXPECT_FALSE(window::IsWindowAlive(handle));
  EXPECT_EQ(Order(), std::vector<std::string>{"before"});
  // The same refusal once the window is gone, as opposed to the one above, where the quit was
  // still to be handled.
  EXPECT_EQ(looper_->PostRunnable([] {}, 0), 0u);
  looper_->PostQuit();  // a second time does nothing
}

TEST_F(MessageLooperWinTest, PostsRacingWithStopNeverReachADestroyedWindow) {
  hbtest::LogCapture log;
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0};
  std::thread poster([&] {
    while (!stop.load()) {
      if (looper_->PostRunnable([] {}, 0) != 0) ++accepted;
    }
  });
  // More than 100 accepted posts prove that the poster is running at full pace before the quit is
  // sent into the middle of it.
  ASSERT_TRUE(PumpUntil([&] { return accepted.load() > 100; }));
  looper_->PostQuit();
  EXPECT_TRUE(PumpUntil([&] { return looper_->NativeHandle() == nullptr; }));
  // Set only after the handle is null, so the poster keeps posting through the whole shutdown.
  stop = true;
  poster.join();
  // Drains what the race left queued before the log is searched for failed window calls.
  window::RunPending();
  EXPECT_FALSE(log.Contains("PostMessage error:"));
  EXPECT_FALSE(log.Contains("SetTimer error:"));
}

}  // namespace
}  // namespace base::threading
