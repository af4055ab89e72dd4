// test-label: threading
#include "core/threading/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/threading/looper_thread.h"
#include "core/threading/message_looper_impl.h"
#include "platform/message_window.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/log_capture.h"

namespace base::threading {
namespace {

using hbtest::Gate;
using hbtest::RunningLooper;

constexpr int64_t kMs = 1000000;

// Waits, on the looper, until every task queued at least `delay_ms` from now
// has had its turn: anything due earlier has run by then.
void WaitPast(RunningLooper& runner, int64_t delay_ms) {
  Gate gate;
  ASSERT_NE(runner.looper()->PostRunnable([&] { gate.Open(); }, delay_ms), 0u);
  ASSERT_TRUE(gate.Wait());
}

TEST(TimerTest, OneShotFiresOnceOnTheLoopersThread) {
  RunningLooper runner;
  std::atomic<int> fired{0};
  std::atomic<bool> on_looper{false};
  Gate gate;
  std::unique_ptr<Timer> timer;
  runner.RunSync([&] {
    timer = CreateTimer([&] {
      on_looper = LooperThread::IsCurrentLooper(runner.looper());
      ++fired;
      gate.Open();
    });
    timer->Start(0, false);  // the next pass
  });
  ASSERT_TRUE(gate.Wait());
  WaitPast(runner, 30);
  EXPECT_EQ(fired.load(), 1);
  EXPECT_TRUE(on_looper.load());
  runner.RunSync([&] { timer.reset(); });
}

TEST(TimerTest, ShortRepeatIsRaisedToTenMillisecondsWithALogLine) {
  hbtest::LogCapture capture;
  RunningLooper runner;
  std::mutex mutex;
  std::vector<int64_t> firings;
  Gate three;
  int64_t started = 0;
  std::unique_ptr<Timer> timer;
  runner.RunSync([&] {
    timer = CreateTimer([&] {
      std::lock_guard<std::mutex> lock(mutex);
      firings.push_back(MessageLooperImpl::Now());
      if (firings.size() == 3) three.Open();
    });
    started = MessageLooperImpl::Now();
    timer->Start(5, true);
  });
  ASSERT_TRUE(three.Wait());
  runner.RunSync([&] { timer.reset(); });
  EXPECT_TRUE(capture.Contains(1, "interval should be larger than 10ms!"));
  std::lock_guard<std::mutex> lock(mutex);
  // Each firing is queued 10 ms after the start of the one before.
  EXPECT_GE(firings[0] - started, 10 * kMs);
  EXPECT_GE(firings[2] - started, 30 * kMs);
}

TEST(TimerTest, OneShotKeepsAnyIntervalWithoutALogLine) {
  hbtest::LogCapture capture;
  RunningLooper runner;
  Gate gate;
  std::unique_ptr<Timer> timer;
  runner.RunSync([&] {
    timer = CreateTimer([&] { gate.Open(); });
    timer->Start(5, false);
  });
  ASSERT_TRUE(gate.Wait());
  runner.RunSync([&] { timer.reset(); });
  EXPECT_FALSE(capture.Contains("interval should be larger than 10ms!"));
}

TEST(TimerTest, StopInsideARepeatingCallbackEndsTheFirings) {
  RunningLooper runner;
  int fired = 0;  // looper thread only
  std::unique_ptr<Timer> timer;
  runner.RunSync([&] {
    timer = CreateTimer([&] {
      ++fired;
      timer->Stop();  // the next firing is already queued: it goes
    });
    timer->Start(10, true);
  });
  WaitPast(runner, 200);  // many intervals later
  runner.RunSync([&] {
    EXPECT_EQ(fired, 1);
    timer.reset();
  });
}

TEST(TimerTest, DestroyedWhileItsFiringIsQueuedNeverCallsBack) {
  RunningLooper runner;
  std::atomic<int> fired{0};
  runner.RunSync([&] {
    std::unique_ptr<Timer> timer = CreateTimer([&] { ++fired; });
    timer->Start(0, false);
    timer.reset();  // the firing is in the queue, due at once
  });
  // Destroyed on another thread with a firing pending: the looper is held
  // until then, however late this thread gets there.
  std::unique_ptr<Timer> timer = CreateTimer(runner.looper(), [&] { ++fired; });
  Gate destroyed;
  runner.RunSync([&] {
    timer->Start(20, false);
    runner.looper()->PostRunnable([&] { destroyed.Wait(); }, 0);
  });
  timer.reset();
  destroyed.Open();
  WaitPast(runner, 100);
  EXPECT_EQ(fired.load(), 0);
}

TEST(TimerTest, DestroyedOnAnotherThreadWhileRepeating) {
  RunningLooper runner;
  std::atomic<int> fired{0};
  Gate some;
  std::unique_ptr<Timer> timer = CreateTimer(runner.looper(), [&] {
    if (++fired == 3) some.Open();
  });
  runner.RunSync([&] { timer->Start(10, true); });
  ASSERT_TRUE(some.Wait());
  timer.reset();  // races with the looper re-queueing the next firing
  const int at_destruction = fired.load();
  WaitPast(runner, 100);
  // At most the firing that was running at that moment completes.
  EXPECT_LE(fired.load(), at_destruction + 1);
}

TEST(TimerTest, StartTwiceLeavesOneFiring) {
  RunningLooper runner;
  int fired = 0;  // looper thread only
  std::unique_ptr<Timer> timer;
  runner.RunSync([&] {
    timer = CreateTimer([&] { ++fired; });
    timer->Start(20, false);
    timer->Start(20, false);
  });
  WaitPast(runner, 150);
  runner.RunSync([&] {
    EXPECT_EQ(fired, 1);
    timer->Start(10, true);  // a running timer restarts as repeating
    timer->Start(0, false);  // and back to one shot
  });
  WaitPast(runner, 150);
  runner.RunSync([&] {
    EXPECT_EQ(fired, 2);
    timer.reset();
  });
}

TEST(TimerTest, StopBeforeTheFiringAndRestartAfterwards) {
  RunningLooper runner;
  int fired = 0;  // looper thread only
  std::unique_ptr<Timer> timer;
  runner.RunSync([&] {
    timer = CreateTimer([&] { ++fired; });
    timer->Start(20, false);
    timer->Stop();
    timer->Stop();  // nothing pending: harmless
  });
  WaitPast(runner, 100);
  runner.RunSync([&] {
    EXPECT_EQ(fired, 0);
    timer->Start(0, false);
  });
  WaitPast(runner, 20);
  runner.RunSync([&] {
    EXPECT_EQ(fired, 1);
    timer->Stop();  // after a one-shot fired: removes nothing
    timer.reset();
  });
}

TEST(TimerTest, ATimerWithoutALooperNeverStarts) {
  std::atomic<int> fired{0};
  std::unique_ptr<Timer> timer;
  std::thread plain([&] {
    timer = CreateTimer([&] { ++fired; });  // no looper on this thread
    timer->Start(0, false);
    timer->Start(10, true);
    timer->Stop();
  });
  plain.join();
  std::unique_ptr<Timer> explicit_null = CreateTimer(nullptr, [&] { ++fired; });
  explicit_null->Start(0, false);
  timer.reset();
  explicit_null.reset();
  EXPECT_EQ(fired.load(), 0);
}

TEST(TimerTest, AnEmptyCallbackFiresHarmlessly) {
  RunningLooper runner;
  std::unique_ptr<Timer> timer;
  runner.RunSync([&] {
    timer = CreateTimer(std::function<void()>());
    timer->Start(0, false);
  });
  WaitPast(runner, 20);
  runner.RunSync([&] { timer.reset(); });
}

TEST(TimerTest, AQuittingLooperRefusesTheFiring) {
  RunningLooper runner;
  std::atomic<int> fired{0};
  std::unique_ptr<Timer> timer = CreateTimer(runner.looper(), [&] { ++fired; });
  runner.Stop();
  timer->Start(0, false);
  timer.reset();
  EXPECT_EQ(fired.load(), 0);
}

TEST(TimerTest, ATimerOnTheMainLooperFiresWhileTheThreadPumps) {
  LooperThread::InitializeLoopers("hbt");
  int fired = 0;                                                 // this thread only
  std::unique_ptr<Timer> timer = CreateTimer([&] { ++fired; });  // the main looper
  timer->Start(10, true);
  EXPECT_TRUE(platform::window::RunUntil([&] { return fired >= 3; }, hbtest::kLongWait));
  timer.reset();
  LooperThread::UnInitializeLoopers();
  platform::window::RunPending();
}

}  // namespace
}  // namespace base::threading
