// test-label: threading
#include "common/include/state_holder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/include/empty_mutex.h"
#include "common/include/error_holder.h"
#include "tests/support/param_name.h"

namespace base {
namespace {

enum class Phase { kIdle, kRunning, kDone };

// One row: the holder starts in `start`, runs `op`, must answer `answer`
// and be in `after`.
struct TransitionCase {
  const char* what;
  Phase start;
  bool (*op)(StateHolder<Phase>&);
  bool answer;
  Phase after;
};

void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.what; }

class StateHolderTransitionTest : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(StateHolderTransitionTest, AnswersAndLeavesState) {
  const TransitionCase& c = GetParam();
  StateHolder<Phase> holder(c.start);
  EXPECT_EQ(c.op(holder), c.answer) << c.what;
  EXPECT_EQ(holder.CurrentState(), c.after) << c.what;
  EXPECT_EQ(holder.CurrentStateUnsafe(), c.after) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StateHolderTransitionTest,
    ::testing::Values(
        TransitionCase{"cas matching", Phase::kIdle,
                       [](StateHolder<Phase>& h) {
                         return h.CompareAndSetState(Phase::kIdle, Phase::kRunning);
                       },
                       true, Phase::kRunning},
        TransitionCase{"cas wrong expected", Phase::kIdle,
                       [](StateHolder<Phase>& h) {
                         return h.CompareAndSetState(Phase::kDone, Phase::kRunning);
                       },
                       false, Phase::kIdle},
        TransitionCase{"unequal differs", Phase::kIdle,
                       [](StateHolder<Phase>& h) {
                         return h.UnequalAndSetState(Phase::kDone, Phase::kRunning);
                       },
                       true, Phase::kRunning},
        TransitionCase{"unequal equals current", Phase::kDone,
                       [](StateHolder<Phase>& h) {
                         return h.UnequalAndSetState(Phase::kDone, Phase::kRunning);
                       },
                       false, Phase::kDone},
        TransitionCase{"set if not in other", Phase::kIdle,
                       [](StateHolder<Phase>& h) { return h.SetIfNotInState(Phase::kDone); }, true,
                       Phase::kDone},
        TransitionCase{"set if not in current", Phase::kDone,
                       [](StateHolder<Phase>& h) { return h.SetIfNotInState(Phase::kDone); }, false,
                       Phase::kDone},
        TransitionCase{"is in state", Phase::kRunning,
                       [](StateHolder<Phase>& h) { return h.IsInState(Phase::kRunning); }, true,
                       Phase::kRunning},
        TransitionCase{"is not in state", Phase::kRunning,
                       [](StateHolder<Phase>& h) { return h.IsNotInState(Phase::kRunning); }, false,
                       Phase::kRunning},
        TransitionCase{
            "set state returns replaced", Phase::kRunning,
            [](StateHolder<Phase>& h) { return h.SetState(Phase::kIdle) == Phase::kRunning; }, true,
            Phase::kIdle}),
    hbtest::NameFromWhat());

TEST(StateHolderTest, LockStateGuardsMultiStepUpdate) {
  StateHolder<Phase> holder(Phase::kIdle);
  constexpr int kRounds = 2000;
  int idle_to_running = 0;
  auto worker = [&] {
    for (int i = 0; i < kRounds; ++i) {
      holder.LockState();
      if (holder.CurrentStateUnsafe() == Phase::kIdle) {
        holder.SetStateUnsafe(Phase::kRunning);
        ++idle_to_running;
      } else {
        holder.SetStateUnsafe(Phase::kIdle);
      }
      holder.UnlockState();
    }
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  EXPECT_EQ(idle_to_running, kRounds);
  EXPECT_EQ(holder.CurrentState(), Phase::kIdle);
}

TEST(StateHolderTest, ConcurrentCompareAndSetWinsOnce) {
  for (int round = 0; round < 50; ++round) {
    StateHolder<Phase> holder(Phase::kIdle);
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        if (holder.CompareAndSetState(Phase::kIdle, Phase::kRunning)) ++winners;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
  }
}

TEST(StateHolderTest, WorksOverEmptyMutex) {
  StateHolder<Phase, empty_mutex> holder(Phase::kIdle);
  EXPECT_TRUE(holder.CompareAndSetState(Phase::kIdle, Phase::kDone));
  EXPECT_EQ(holder.SetState(Phase::kRunning), Phase::kDone);
  holder.LockState();
  holder.UnlockState();
  EXPECT_TRUE(holder.IsInState(Phase::kRunning));
}

enum class ErrCode { kNone = 0, kTimeout = 5, kAuth = 7 };

class LoggingHolder : public ErrorHolder<ErrCode> {
 public:
  ErrCode SetError(ErrCode code, const char* text) override {
    ++calls;
    return ErrorHolder::SetError(code, text);
  }
  int calls = 0;
};

TEST(ErrorHolderTest, SetErrorReturnsPreviousAndKeepsNew) {
  LoggingHolder holder;
  EXPECT_EQ(holder.ErrorCode(), ErrCode::kNone);
  EXPECT_EQ(holder.ErrorText(), "");
  EXPECT_EQ(holder.SetError(ErrCode::kTimeout, "timed out"), ErrCode::kNone);
  EXPECT_EQ(holder.SetError(ErrCode::kAuth, "bad password"), ErrCode::kTimeout);
  EXPECT_EQ(holder.LastError(), std::make_pair(ErrCode::kAuth, std::string("bad password")));
  EXPECT_EQ(holder.SetError(ErrCode::kNone, nullptr), ErrCode::kAuth);
  EXPECT_EQ(holder.ErrorText(), "");
  EXPECT_EQ(holder.calls, 3);
}

TEST(ErrorHolderTest, CodeAndTextChangeTogether) {
  ErrorHolder<ErrCode> holder;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 5000; ++i) {
      holder.SetError(ErrCode::kTimeout, "timeout");
      holder.SetError(ErrCode::kAuth, "auth");
    }
    stop = true;
  });
  while (!stop) {
    auto [code, text] = holder.LastError();
    if (code == ErrCode::kTimeout) {
      EXPECT_EQ(text, "timeout");
    } else if (code == ErrCode::kAuth) {
      EXPECT_EQ(text, "auth");
    }
  }
  writer.join();
}

}  // namespace
}  // namespace base
