// test-label: threading
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/include/future.h"
#include "common/include/promise.h"
#include "core/threading/looper_thread.h"
#include "core/threading/make_ready_future.h"
#include "tests/support/wait.h"

namespace base::threading {
namespace {

using base::future::FutureExecption;
using base::future::FutureValue;
using base::future::PromiseBase;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The test thread is the main looper's thread: its work runs only while it pumps.
using hbtest::PumpUntil;

// The set is initialised on the test thread, which makes that thread main. A test that blocked
// instead of pumping would never see its continuation run.
class FutureOnMainLooperTest : public ::testing::Test {
 protected:
  void SetUp() override { LooperThread::InitializeLoopers("hbf"); }
  void TearDown() override { LooperThread::UnInitializeLoopers(); }
};

TEST_F(FutureOnMainLooperTest, ReadyFutureRunsOnMainThroughThePumpAfterItsDelay) {
  const std::thread::id main_thread = std::this_thread::get_id();
  Future<void> ready = MakeReadyFuture(500);
  // Taken after the future is made and before Then, so the 500 ms are measured from the
  // registration.
  const auto registered = steady_clock::now();
  bool ran = false;
  std::thread::id ran_on;
  ready.Then([&] {
    ran_on = std::this_thread::get_id();
    ran = true;
  });
  EXPECT_FALSE(ran);  // waits for the pump even on its own thread
  ASSERT_TRUE(PumpUntil([&] { return ran; }));
  EXPECT_EQ(ran_on, main_thread);
  EXPECT_GE(steady_clock::now() - registered, milliseconds(500));
}

TEST_F(FutureOnMainLooperTest, ValueSetOnIoLooperArrivesOnMain) {
  PromiseBase<std::string> promise;
  std::string got;
  promise.GetFuture().Then([&](std::string value) { got = std::move(value); });
  // The lambda holds a copy of the promise; both copies share one state, so a value set on the io
  // thread reaches the future taken here. `got` is written on main alone and needs no lock.
  LooperThread::IOLooper()->PostRunnable([promise]() mutable { promise.SetValue("from io"); }, 0);
  EXPECT_TRUE(PumpUntil([&] { return got == "from io"; }));
}

// No value comes within the 100 ms. The first continuation is skipped and the failure passes down
// the chain to the second, whose FutureValue throws it from Get.
TEST_F(FutureOnMainLooperTest, TimeoutFormOnMain) {
  PromiseBase<int> promise;
  bool fn_called = false;
  std::string error;
  promise.GetFuture()
      .Then([&](int) { fn_called = true; }, 100)
      .Then([&](FutureValue<void>&& outcome) {
        try {
          outcome.Get();
        } catch (const FutureExecption& e) {
          error = e.what();
        }
      });
  ASSERT_TRUE(PumpUntil([&] { return !error.empty(); }));
  EXPECT_EQ(error, "Future call timeout!");
  EXPECT_FALSE(fn_called);
  // Too late: the time-out has already settled the future, so the value is refused.
  EXPECT_FALSE(promise.SetValue(1, 0));
}

// Each Then names the looper its step runs on; the last names none and falls back to main. The
// value is set from the worker, so no step runs where it does merely because the promise was
// settled there.
TEST_F(FutureOnMainLooperTest, ChainThroughIoWorkerAndFileLoopersBackToMain) {
  const std::vector<std::shared_ptr<Looper>> expected = {
      LooperThread::IOLooper(), LooperThread::WorkerLooper(), LooperThread::FileLooper(),
      LooperThread::MainLooper()};
  std::vector<std::shared_ptr<Looper>> ran_on;  // each step runs after the one before
  std::atomic<bool> done{false};
  auto record = [&ran_on] { ran_on.push_back(LooperThread::CurrentLooper()); };
  PromiseBase<int> promise;
  promise.GetFuture()
      .Then([&](int) { record(); }, LooperThread::IOLooper())
      .Then(record, LooperThread::WorkerLooper())
      .Then(record, LooperThread::FileLooper())
      .Then([&] {
        record();
        // Set after the record, so the list is complete when the pump sees it.
        done = true;
      });
  LooperThread::WorkerLooper()->PostRunnable([promise]() mutable { promise.SetValue(1); }, 0);
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  EXPECT_EQ(ran_on, expected);
}

// Uses no fixture, so the set does not exist. SetValue still succeeds, because setting the value
// and delivering the continuation are separate steps.
TEST(FutureBeforeLoopersTest, ThenBeforeInitialisationIsDropped) {
  PromiseBase<int> promise;
  bool ran = false;
  promise.GetFuture().Then([&](int) { ran = true; });
  EXPECT_TRUE(promise.SetValue(1, 0));
  EXPECT_FALSE(ran);  // the no-op looper drops what it is given
  EXPECT_STREQ(LooperThread::MainLooper()->Name(), "empty");
}

}  // namespace
}  // namespace base::threading
