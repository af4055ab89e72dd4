/*
 * Checks which loopers stand on a libuv loop and that the loop handed out is the one their thread
 * really runs. The fixture's tests use the initialised set, where the io looper has a loop and
 * main has none; the plain tests start single loopers of their own. A timer started on the io loop
 * shows the loop is usable, since its callbacks must arrive on the io thread. The remaining tests
 * cover the libuv error texts and the helper that turns a time-out into a delay the looper
 * accepts.
 */
#include "core/threading/event_loop.h"

#include <gtest/gtest.h>
#include <uv.h>

#include <future>
#include <memory>
#include <thread>

#include "core/net/post_delay.h"
#include "core/threading/looper_thread.h"
#include "tests/core/threading/running_looper.h"

namespace {

using base::threading::EventLoopOf;
using base::threading::LooperThread;

class EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { LooperThread::InitializeLoopers("evl"); }
  void TearDown() override { LooperThread::UnInitializeLoopers(); }
};

// Lives on the test's stack while libuv holds pointers into it. The memory has to stay until the
// close callback has run, so the test waits for `closed` and not merely for the timer to fire.
struct TimerProbe {
  uv_timer_t timer{};
  std::thread::id fired_on;
  std::promise<void> closed;  // set once libuv is done with the handle
};

TEST_F(EventLoopTest, IoLooperLoopRunsItsTimersOnTheIoThread) {
  auto io = LooperThread::IOLooper();
  std::promise<std::thread::id> io_thread;
  io->PostRunnable([&] { io_thread.set_value(std::this_thread::get_id()); }, 0);

  TimerProbe probe;
  std::future<void> closed = probe.closed.get_future();
  // libuv handles may only be touched on their loop's thread, so the timer is set up inside a
  // task.
  io->PostRunnable(
      [&] {
        uv_loop_t* loop = EventLoopOf(LooperThread::IOLooper());
        EXPECT_EQ(loop, base::threading::CurrentEventLoop());
        uv_timer_init(loop, &probe.timer);
        probe.timer.data = &probe;
        // Fires once after 1 ms; the repeat of 0 keeps it from being armed again.
        uv_timer_start(
            &probe.timer,
            [](uv_timer_t* timer) {
              static_cast<TimerProbe*>(timer->data)->fired_on = std::this_thread::get_id();
              uv_close(reinterpret_cast<uv_handle_t*>(timer), [](uv_handle_t* handle) {
                static_cast<TimerProbe*>(handle->data)->closed.set_value();
              });
            },
            1, 0);
      },
      0);
  ASSERT_EQ(closed.wait_for(hbtest::kLongWait), std::future_status::ready);
  EXPECT_EQ(probe.fired_on, io_thread.get_future().get());
  EXPECT_EQ(EventLoopOf(io), io->NativeHandle());
}

TEST_F(EventLoopTest, LoopersWithoutEventLoopAnswerNull) {
  EXPECT_EQ(EventLoopOf(LooperThread::MainLooper()), nullptr);
  EXPECT_EQ(EventLoopOf(LooperThread::LooperById(42)), nullptr);  // "empty"
  EXPECT_STREQ(LooperThread::LooperById(42)->Name(), "empty");
  EXPECT_EQ(EventLoopOf(std::shared_ptr<base::threading::Looper>()), nullptr);
  // The cast picks the raw pointer overload; the line before tests the shared_ptr one.
  EXPECT_EQ(EventLoopOf(static_cast<base::threading::Looper*>(nullptr)), nullptr);
  // The test thread initialised the loopers: it runs main, which has no loop.
  EXPECT_EQ(base::threading::CurrentEventLoop(), nullptr);
}

// Needs no initialised set: a looper with its own thread has a loop, and the calling thread stays
// without one.
TEST(EventLoopOfTest, PlainLooperThreadAndPlainThread) {
  hbtest::RunningLooper looper("plain");
  EXPECT_EQ(EventLoopOf(looper.looper()), looper.looper()->NativeHandle());
  uv_loop_t* seen = nullptr;
  looper.RunSync([&] { seen = base::threading::CurrentEventLoop(); });
  EXPECT_EQ(seen, looper.looper()->NativeHandle());
  EXPECT_EQ(base::threading::CurrentEventLoop(), nullptr);
}

TEST(UvErrorTextTest, NamesAndTexts) {
  EXPECT_EQ(base::threading::UvErrorName(UV_ENOENT), "ENOENT");
  EXPECT_EQ(base::threading::UvErrorMessage(UV_ENOENT), "ENOENT(no such file or directory)");
  EXPECT_EQ(base::threading::UvErrorText(UV_ECONNREFUSED), "connection refused");
}

TEST(ToPostDelayTest, HugeTimeOutIsAcceptedAndStaysQueued) {
  hbtest::RunningLooper looper("delay");
  bool ran = false;
  uint64_t id =
      looper.looper()->PostRunnable([&] { ran = true; }, base::net::ToPostDelay(UINT64_MAX));
  EXPECT_NE(id, 0u);
  // Still queued (very late), so it can be removed.
  EXPECT_TRUE(looper.looper()->RemoveMessage(id));
  // Stopped before `ran` is read, so a task that had slipped through would have shown.
  looper.Stop();
  EXPECT_FALSE(ran);
  // Without the helper the looper refuses it: the fault the helper exists for.
  hbtest::RunningLooper other("raw");
  // UINT64_MAX >> 1 is the largest int64_t; the looper answers such a delay with id 0, its sign
  // for a refused task.
  EXPECT_EQ(other.looper()->PostRunnable([] {}, static_cast<int64_t>(UINT64_MAX >> 1)), 0u);
}

}  // namespace
