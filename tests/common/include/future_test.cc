// test-label: threading
#include "common/include/future.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/include/promise.h"
#include "core/threading/make_ready_future.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/log_capture.h"

namespace base::future {
namespace {

using hbtest::kLongWait;
using hbtest::RunningLooper;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// What a continuation saw, handed back to the test thread.
template <typename V>
struct Seen {
  std::promise<V> promise;
  std::future<V> future = promise.get_future();
  V Wait() {
    EXPECT_EQ(future.wait_for(kLongWait), std::future_status::ready);
    return future.get();
  }
};

// The message of the exception an outcome holds, or "" for a value.
std::string ErrorText(FutureValue<void>& outcome) {
  try {
    outcome.Get();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::thread::id LooperThreadId(RunningLooper& looper) {
  std::thread::id id;
  looper.RunSync([&] { id = std::this_thread::get_id(); });
  return id;
}

// Runs on `looper` after everything due up to `delay_ms` from now.
void WaitPast(RunningLooper& looper, int64_t delay_ms) {
  hbtest::Gate passed;
  ASSERT_NE(looper.looper()->PostRunnable([&] { passed.Open(); }, delay_ms), 0u);
  ASSERT_TRUE(passed.Wait());
}

// Keeps `looper` busy until `release` opens: a time-out armed on it meanwhile
// cannot fire however long this thread is kept from running.
void Hold(RunningLooper& looper, hbtest::Gate& release) {
  ASSERT_NE(looper.looper()->PostRunnable([&] { release.Wait(); }, 0), 0u);
}

TEST(FutureValueTest, TagsMovesAndReads) {
  FutureValue<std::string> empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_THROW(empty.Get(), FutureValue<std::string>::UninitializedTryException);

  FutureValue<std::string> value(std::string("reply"));
  EXPECT_EQ(value.tag(), FutureValue<std::string>::kValue);
  FutureValue<std::string> moved(std::move(value));
  EXPECT_TRUE(value.IsEmpty());  // NOLINT(bugprone-use-after-move): moving empties
  EXPECT_EQ(moved.Get(), "reply");

  auto error =
      FutureValue<std::string>::FromException(std::make_exception_ptr(FutureExecption("broken")));
  EXPECT_TRUE(error.HasException());
  EXPECT_THROW(error.Get(), FutureExecption);
  error.Reset();
  EXPECT_TRUE(error.IsEmpty());

  FutureValue<void> done;
  EXPECT_TRUE(done.HasValue());
  EXPECT_NO_THROW(done.Get());
  auto failed = FutureValue<void>::FromException(std::make_exception_ptr(FutureExecption("x")));
  EXPECT_EQ(ErrorText(failed), "x");
}

TEST(FutureTest, ValueSetBeforeRegistrationRunsInlineOnExecutorThread) {
  RunningLooper looper;
  PromiseBase<int> promise;
  ASSERT_TRUE(promise.SetValue(7, 0));
  looper.RunSync([&] {
    int got = 0;
    promise.GetFuture().ThenImpl(
        looper.looper(), [&](int v) { got = v; }, 0);
    EXPECT_EQ(got, 7);  // ran before ThenImpl returned
  });
}

TEST(FutureTest, ValueSetBeforeRegistrationFromOtherThreadRunsOnExecutor) {
  RunningLooper looper;
  const std::thread::id looper_thread = LooperThreadId(looper);
  PromiseBase<std::string> promise;
  ASSERT_TRUE(promise.SetValue("late", 0));
  Seen<std::thread::id> ran_on;
  promise.GetFuture().ThenImpl(
      looper.looper(),
      [&](std::string v) {
        EXPECT_EQ(v, "late");
        ran_on.promise.set_value(std::this_thread::get_id());
      },
      0);
  EXPECT_EQ(ran_on.Wait(), looper_thread);
}

TEST(FutureTest, TimeoutDeliversErrorAndRefusesLaterValue) {
  RunningLooper looper;
  PromiseBase<int> promise;
  std::atomic<bool> fn_called{false};
  Seen<std::string> error;
  const auto registered = steady_clock::now();
  promise.GetFuture()
      .ThenImpl(
          looper.looper(), [&](int) { fn_called = true; }, 100)
      .ThenImpl(
          looper.looper(),
          [&](FutureValue<void>&& outcome) { error.promise.set_value(ErrorText(outcome)); }, 0);
  EXPECT_EQ(error.Wait(), "Future call timeout!");
  EXPECT_GE(steady_clock::now() - registered, milliseconds(100));
  EXPECT_FALSE(fn_called);
  EXPECT_FALSE(promise.SetValue(1, 0));
  EXPECT_EQ(promise.client()->CurrentState(), FutureState::kTimedOut);
}

TEST(FutureTest, TimeoutOfVoidFutureIsAnError) {
  RunningLooper looper;
  PromiseBase<void> promise;
  Seen<std::string> error;
  promise.GetFuture().ThenImpl(
      looper.looper(),
      [&](FutureValue<void>&& outcome) { error.promise.set_value(ErrorText(outcome)); }, 20);
  EXPECT_EQ(error.Wait(), "Future call timeout!");
}

TEST(FutureTest, ValueBeforeTimeoutDisarmsIt) {
  RunningLooper looper;
  PromiseBase<int> promise;
  std::atomic<int> calls{0};
  hbtest::Gate release;
  Hold(looper, release);
  promise.GetFuture().ThenImpl(
      looper.looper(), [&](int) { ++calls; }, 50);
  EXPECT_TRUE(promise.SetValue(3, 0));  // no early return: the hold needs its gate
  release.Open();
  WaitPast(looper, 100);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(promise.client()->CurrentState(), FutureState::kValueSet);
}

TEST(FutureTest, StoredTimeoutIsArmedAtRegistration) {
  RunningLooper looper;
  PromiseBase<int> promise;
  auto client = promise.client();
  EXPECT_FALSE(client->SetTimeout(0));
  EXPECT_TRUE(client->SetTimeout(30));
  Seen<std::string> error;
  promise.GetFuture()
      .ThenImpl(
          looper.looper(), [](int) {}, 0)
      .ThenImpl(
          looper.looper(),
          [&](FutureValue<void>&& outcome) { error.promise.set_value(ErrorText(outcome)); }, 0);
  EXPECT_EQ(error.Wait(), "Future call timeout!");
  EXPECT_FALSE(client->SetTimeout(30));  // no longer pending
}

TEST(FutureTest, CancelOnceThenNothingRuns) {
  RunningLooper looper;
  PromiseBase<int> promise;
  std::atomic<bool> ran{false};
  hbtest::Gate release;
  Hold(looper, release);
  promise.GetFuture().ThenImpl(
      looper.looper(), [&](int) { ran = true; }, 20);
  EXPECT_TRUE(promise.Cancel());
  EXPECT_FALSE(promise.Cancel());
  EXPECT_FALSE(promise.SetValue(1, 0));
  release.Open();
  WaitPast(looper, 60);  // past the disarmed time-out too
  EXPECT_FALSE(ran);
  EXPECT_EQ(promise.client()->CurrentState(), FutureState::kCancelled);
}

TEST(FutureTest, WithoutExecutorRunsOnSettingThreadIgnoringDelayAndTimeout) {
  RunningLooper clock;  // only to let time pass
  PromiseBase<int> promise;
  std::thread::id ran_on;
  ASSERT_TRUE(promise.client()->SetThenCallback(
      [&](FutureValue<int>&& v) {
        EXPECT_EQ(v.Get(), 5);
        ran_on = std::this_thread::get_id();
      },
      nullptr, 1));
  WaitPast(clock, 20);  // a time-out of 1 ms would have fired by now
  EXPECT_EQ(promise.client()->CurrentState(), FutureState::kPending);
  std::thread setter([&] {
    EXPECT_TRUE(promise.SetValue(5, 60000));
    EXPECT_EQ(ran_on, std::this_thread::get_id());  // ran inside SetValue
  });
  setter.join();
}

TEST(FutureTest, FutureExecptionTravelsDownTheChain) {
  RunningLooper looper;
  PromiseBase<int> promise;
  std::atomic<bool> skipped_ran{false};
  Seen<std::string> error;
  promise.GetFuture()
      .ThenImpl(
          looper.looper(), [](int) { throw FutureExecption("no route"); }, 0)
      .ThenImpl(
          looper.looper(), [&] { skipped_ran = true; }, 0)
      .ThenImpl(
          looper.looper(),
          [&](FutureValue<void>&& outcome) { error.promise.set_value(ErrorText(outcome)); }, 0);
  ASSERT_TRUE(promise.SetValue(1, 0));
  EXPECT_EQ(error.Wait(), "no route");
  EXPECT_FALSE(skipped_ran);
}

TEST(FutureTest, OtherExceptionsReachWhoeverRunsTheContinuation) {
  PromiseBase<int> promise;
  promise.GetFuture().ThenImpl(
      nullptr, [](int) { throw std::runtime_error("host bug"); }, 0);
  EXPECT_THROW(promise.SetValue(1, 0), std::runtime_error);
  EXPECT_EQ(promise.client()->CurrentState(), FutureState::kValueSet);
}

TEST(FutureTest, DroppingEveryHandleDropsDelayedContinuation) {
  RunningLooper looper;
  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  std::atomic<bool> ran{false};
  {
    PromiseBase<int> promise;
    promise.GetFuture().ThenImpl(
        looper.looper(), [&ran, sentinel](int) { ran = true; }, 0);
    sentinel.reset();
    ASSERT_TRUE(promise.SetValue(1, 100));
  }
  EXPECT_TRUE(watch.expired());  // the continuation went with the state
  WaitPast(looper, 200);
  EXPECT_FALSE(ran);
}

TEST(FutureTest, ProducerMayReleaseItsPromiseRightAfterSetting) {
  RunningLooper consumer("consumer"), producer("producer");
  Seen<int> got;
  auto promise = std::make_unique<PromiseBase<int>>();
  promise->GetFuture().ThenImpl(
      consumer.looper(), [&](int v) { got.promise.set_value(v); }, 0);
  producer.RunSync([&] {
    promise->SetValue(9, 0);
    promise.reset();  // the last handle
  });
  EXPECT_EQ(got.Wait(), 9);
}

TEST(FutureTest, MakeReadyFutureRunsDelayAfterRegistration) {
  RunningLooper looper;
  const std::thread::id looper_thread = LooperThreadId(looper);
  auto ready = base::threading::MakeReadyFuture(150);
  std::this_thread::sleep_for(milliseconds(50));  // time before registration does not count
  const auto registered = steady_clock::now();
  Seen<std::thread::id> ran_on;
  ready.ThenImpl(
      looper.looper(), [&] { ran_on.promise.set_value(std::this_thread::get_id()); }, 0);
  EXPECT_EQ(ran_on.Wait(), looper_thread);
  EXPECT_GE(steady_clock::now() - registered, milliseconds(150));
}

// The one-shot timer as callers write it: neither the ready future nor the
// chained one is kept, and every continuation still runs once.
TEST(FutureTest, MakeReadyFutureContinuationRunsWithNothingKept) {
  RunningLooper looper;
  constexpr int kTimers = 100;
  std::atomic<int> ran{0};
  Seen<bool> all_ran;
  for (int i = 0; i < kTimers; ++i) {
    base::threading::MakeReadyFuture(20).ThenImpl(
        looper.looper(),
        [&] {
          if (ran.fetch_add(1) + 1 == kTimers) all_ran.promise.set_value(true);
        },
        0);
  }
  EXPECT_TRUE(all_ran.Wait());
  WaitPast(looper, 50);
  EXPECT_EQ(ran.load(), kTimers);
}

TEST(FutureTest, ChainAcrossThreeLoopers) {
  RunningLooper first("first"), second("second"), third("third");
  const std::vector<std::thread::id> expected = {LooperThreadId(first), LooperThreadId(second),
                                                 LooperThreadId(third)};
  std::vector<std::thread::id> ran_on;  // each step runs after the previous one
  Seen<bool> done;
  PromiseBase<std::string> promise;
  promise.GetFuture()
      .ThenImpl(
          first.looper(),
          [&](std::string v) {
            EXPECT_EQ(v, "go");
            ran_on.push_back(std::this_thread::get_id());
          },
          0)
      .ThenImpl(
          second.looper(), [&] { ran_on.push_back(std::this_thread::get_id()); }, 0)
      .ThenImpl(
          third.looper(),
          [&] {
            ran_on.push_back(std::this_thread::get_id());
            done.promise.set_value(true);
          },
          0);
  ASSERT_TRUE(promise.SetValue("go", 0));
  EXPECT_TRUE(done.Wait());
  EXPECT_EQ(ran_on, expected);
}

TEST(FutureTest, ReRegistrationMovesContinuationToNewExecutor) {
  RunningLooper old_looper("old"), new_looper("new");
  const std::thread::id new_thread = LooperThreadId(new_looper);
  PromiseBase<int> promise;
  std::atomic<int> old_calls{0};
  Seen<std::thread::id> ran_on;
  ASSERT_TRUE(promise.SetValue(1, 50));
  promise.GetFuture().ThenImpl(
      old_looper.looper(), [&](int) { ++old_calls; }, 0);
  promise.GetFuture().ThenImpl(
      new_looper.looper(), [&](int) { ran_on.promise.set_value(std::this_thread::get_id()); }, 0);
  EXPECT_EQ(ran_on.Wait(), new_thread);
  WaitPast(old_looper, 100);
  EXPECT_EQ(old_calls, 0);
}

TEST(FutureTest, RegisteringAfterTheValueWasTakenIsRefused) {
  PromiseBase<int> promise;
  int calls = 0;
  promise.GetFuture().ThenImpl(
      nullptr, [&](int) { ++calls; }, 0);
  ASSERT_TRUE(promise.SetValue(1, 0));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(promise.client()->SetThenCallback([&](FutureValue<int>&&) { ++calls; }, nullptr, 0));
  EXPECT_EQ(calls, 1);
}

TEST(FutureTest, ThenImplFailuresAreLoggedWithItsName) {
  hbtest::LogCapture log;
  FutureBase<int> no_state;
  EXPECT_TRUE(no_state
                  .ThenImpl(
                      nullptr, [](int) {}, 0)
                  .IsValid());
  PromiseBase<int> cancelled;
  cancelled.Cancel();
  cancelled.GetFuture().ThenImpl(
      nullptr, [](int) {}, 0);
  bool saw_invalid = false, saw_refused = false;
  for (const base::log::LogInfo& entry : log.Entries()) {
    if (entry.level != 1) continue;
    EXPECT_EQ(entry.function, "base::future::FutureBase<T>::ThenImpl");
    saw_invalid |= entry.message == "Client is not valid!";
    saw_refused |= entry.message == "SetThenCallback failed, please check!";
  }
  EXPECT_TRUE(saw_invalid);
  EXPECT_TRUE(saw_refused);
}

TEST(FutureTest, CustomDataIsKeptNotOwned) {
  PromiseBase<int> promise;
  int owner_data = 0;
  EXPECT_EQ(promise.custom_data(), nullptr);
  promise.SetCustomData(&owner_data);
  EXPECT_EQ(PromiseBase<int>(promise).custom_data(), &owner_data);
  PromiseBase<int> taken(std::move(promise));
  EXPECT_EQ(promise.custom_data(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(promise.SetValue(1, 0));       // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(taken.custom_data(), &owner_data);
}

}  // namespace
}  // namespace base::future
