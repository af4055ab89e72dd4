// test-label: threading
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/include/future.h"
#include "common/include/promise.h"
#include "tests/core/threading/running_looper.h"

namespace base::future {
namespace {

using hbtest::RunningLooper;

constexpr int kRounds = 2000;

// Counts continuation runs per round; lets the test wait for a total.
class RunLedger {
 public:
  explicit RunLedger(int rounds) : runs_(rounds) {}
  void Ran(int round) {
    runs_[round].fetch_add(1);
    std::lock_guard<std::mutex> lock(mutex_);
    ++total_;
    cv_.notify_all();
  }
  bool WaitForTotal(int total) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, hbtest::kLongWait, [&] { return total_ >= total; });
  }
  int RunsOf(int round) const { return runs_[round].load(); }

 private:
  std::vector<std::atomic<int>> runs_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int total_ = 0;
};

// Every looper has run what was posted to it before this call.
void Flush(std::vector<std::unique_ptr<RunningLooper>>& loopers) {
  for (auto& looper : loopers) looper->RunSync([] {});
}

TEST(FutureRaceTest, SettingAgainstRegisteringRunsEachContinuationOnce) {
  std::vector<std::unique_ptr<RunningLooper>> loopers;
  for (int i = 0; i < 3; ++i) loopers.push_back(std::make_unique<RunningLooper>("race"));
  std::vector<PromiseBase<int>> promises(kRounds);
  RunLedger ledger(kRounds);
  std::barrier start(2);

  std::thread setter([&] {
    for (int round = 0; round < kRounds; ++round) {
      start.arrive_and_wait();
      EXPECT_TRUE(promises[round].SetValue(round, 0));
    }
  });
  std::thread registerer([&] {
    for (int round = 0; round < kRounds; ++round) {
      // Every fourth round without an executor: then it runs on whichever
      // thread comes second.
      std::shared_ptr<base::RunnableExecutor> executor;
      if (round % 4 != 0) executor = loopers[round % 3]->looper();
      start.arrive_and_wait();
      promises[round].GetFuture().ThenImpl(
          std::move(executor),
          [&ledger, round](int value) {
            EXPECT_EQ(value, round);
            ledger.Ran(round);
          },
          0);
    }
  });
  setter.join();
  registerer.join();

  ASSERT_TRUE(ledger.WaitForTotal(kRounds));
  Flush(loopers);
  for (int round = 0; round < kRounds; ++round) EXPECT_EQ(ledger.RunsOf(round), 1) << round;
}

TEST(FutureRaceTest, SetCancelAndTimeoutHaveOneWinner) {
  std::vector<std::unique_ptr<RunningLooper>> loopers;
  for (int i = 0; i < 2; ++i) loopers.push_back(std::make_unique<RunningLooper>("race"));
  std::vector<PromiseBase<int>> promises(kRounds);
  RunLedger ledger(kRounds);
  std::vector<std::atomic<int>> set_won(kRounds), cancel_won(kRounds);
  for (int round = 0; round < kRounds; ++round) {
    promises[round].GetFuture().ThenImpl(
        loopers[round % 2]->looper(), [&ledger, round](FutureValue<int>&&) { ledger.Ran(round); },
        1);
  }
  std::barrier start(2);
  std::thread setter([&] {
    for (int round = 0; round < kRounds; ++round) {
      start.arrive_and_wait();
      if (promises[round].SetValue(round, 0)) ++set_won[round];
    }
  });
  std::thread canceller([&] {
    for (int round = 0; round < kRounds; ++round) {
      start.arrive_and_wait();
      if (promises[round].Cancel()) ++cancel_won[round];
    }
  });
  setter.join();
  canceller.join();

  int expected_runs = 0;
  for (int round = 0; round < kRounds; ++round) {
    const FutureState state = promises[round].client()->CurrentState();
    EXPECT_LE(set_won[round] + cancel_won[round], 1) << round;
    EXPECT_EQ(set_won[round] == 1, state == FutureState::kValueSet) << round;
    EXPECT_EQ(cancel_won[round] == 1, state == FutureState::kCancelled) << round;
    if (state != FutureState::kCancelled) ++expected_runs;
  }
  ASSERT_TRUE(ledger.WaitForTotal(expected_runs));
  Flush(loopers);
  for (int round = 0; round < kRounds; ++round) {
    const bool cancelled = promises[round].client()->IsInState(FutureState::kCancelled);
    EXPECT_EQ(ledger.RunsOf(round), cancelled ? 0 : 1) << round;
  }
}

TEST(FutureRaceTest, ChainsRacingWithTheirSourceValueRunToTheEnd) {
  std::vector<std::unique_ptr<RunningLooper>> loopers;
  for (int i = 0; i < 3; ++i) loopers.push_back(std::make_unique<RunningLooper>("race"));
  RunLedger ledger(kRounds);
  std::vector<PromiseBase<int>> promises(kRounds);
  std::barrier start(2);
  std::thread setter([&] {
    for (int round = 0; round < kRounds; ++round) {
      start.arrive_and_wait();
      promises[round].SetValue(round, 0);
      promises[round] = PromiseBase<int>();  // only the chain holds the rest
    }
  });
  std::thread registerer([&] {
    for (int round = 0; round < kRounds; ++round) {
      FutureBase<int> future = promises[round].GetFuture();
      start.arrive_and_wait();
      future
          .ThenImpl(
              loopers[0]->looper(), [](int) {}, 0)
          .ThenImpl(
              loopers[1]->looper(), [] {}, 0)
          .ThenImpl(
              loopers[2]->looper(), [&ledger, round] { ledger.Ran(round); }, 0);
    }
  });
  setter.join();
  registerer.join();
  ASSERT_TRUE(ledger.WaitForTotal(kRounds));
  Flush(loopers);
  for (int round = 0; round < kRounds; ++round) EXPECT_EQ(ledger.RunsOf(round), 1) << round;
}

}  // namespace
}  // namespace base::future
