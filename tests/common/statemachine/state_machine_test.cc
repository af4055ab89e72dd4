#include "common/include/state_machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/param_name.h"

namespace base::statemachine {
namespace {

using State = StateMachine::State;

std::string Describe(const std::shared_ptr<void>& data) {
  return data ? "(" + std::to_string(*static_cast<int*>(data.get())) + ")" : "";
}

std::shared_ptr<void> Int(int value) { return std::make_shared<int>(value); }

// Everything the machine and its states did, in order, as short words.
struct Trace {
  std::vector<std::string> events;
  void Add(const std::string& event) { events.push_back(event); }
  std::string Joined() const {
    std::string out;
    for (const auto& e : events) out += (out.empty() ? "" : " ") + e;
    return out;
  }
};

class RecordingDelegate : public StateMachine::Delegate {
 public:
  explicit RecordingDelegate(Trace* trace) : trace_(trace) {}
  void WillEnterState(StateMachine*, std::shared_ptr<State> state,
                      std::shared_ptr<void> params) override {
    trace_->Add("enter:" + state->name() + Describe(params));
    if (on_enter) on_enter(state);
  }
  void WillExitState(StateMachine*, std::shared_ptr<State> state,
                     std::shared_ptr<void> data) override {
    trace_->Add("exit:" + state->name() + Describe(data));
    if (on_exit) on_exit(state);
  }
  void WillAbort(StateMachine*, std::shared_ptr<State> state,
                 std::shared_ptr<void> params) override {
    trace_->Add("abort:" + state->name() + Describe(params));
  }
  std::function<void(std::shared_ptr<State>)> on_enter, on_exit;

 private:
  Trace* trace_;
};

// A state whose work ends when the test calls Finish; it records its
// clean-ups and cancels.
class AsyncState : public State {
 public:
  AsyncState(std::uint32_t id, const std::string& name, Trace* trace)
      : State(id, name), trace_(trace) {}
  void Finish(std::uint32_t result, std::shared_ptr<void> data = nullptr) {
    FinishWork(result, std::move(data));
  }
  void Cancel() override {
    ++cancels;
    State::Cancel();
  }
  int cancels = 0;
  int starts = 0;

 protected:
  void StartWork(std::shared_ptr<void>&&) override { ++starts; }
  void OnCleanUp(bool cancelled) override {
    if (cancelled) trace_->Add("cancelled:" + name());
  }

 private:
  Trace* trace_;
};

// A state that always answers `result` at once, passing on params + 1.
std::shared_ptr<State> Sync(std::uint32_t id, const std::string& name, std::uint32_t result) {
  return std::make_shared<State>(id, name, [result](std::shared_ptr<void>&& params) {
    int in = params ? *static_cast<int*>(params.get()) : 0;
    return MakeStateResult(result, Int(in + 1));
  });
}

// The world of one table row.
struct Env {
  Trace trace;
  RecordingDelegate delegate{&trace};
  std::unique_ptr<StateMachine> machine;
  explicit Env(bool allow_loops) { machine = CreateStateMachine("test", &delegate, allow_loops); }
  std::shared_ptr<AsyncState> Async(std::uint32_t id, const std::string& name) {
    return std::make_shared<AsyncState>(id, name, &trace);
  }
};

struct EdgeCase {
  const char* what;
  bool allow_loops;
  // Builds and drives the machine; answers the result of the call under test.
  std::function<bool(Env&)> act;
  bool answer;
  const char* fault_log;  // the level-1 line expected, or "" for none
  const char* trace;
  bool running_after;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.what; }

class StateMachineEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(StateMachineEdgeTest, Behaves) {
  const EdgeCase& c = GetParam();
  hbtest::LogCapture capture;
  Env env(c.allow_loops);
  EXPECT_EQ(c.act(env), c.answer);
  EXPECT_EQ(env.trace.Joined(), c.trace);
  EXPECT_EQ(env.machine->IsRunning(), c.running_after);
  if (*c.fault_log) {
    EXPECT_TRUE(capture.Contains(1, c.fault_log)) << c.fault_log;
  } else {
    for (const auto& entry : capture.Entries()) EXPECT_NE(entry.level, 1) << entry.message;
  }
}

const EdgeCase kEdgeCases[] = {
    {"no init state", false, [](Env& e) { return e.machine->Start(nullptr); }, false,
     "Should set init state id before start!", "", false},
    {"start while running", false,
     [](Env& e) {
       auto a = e.Async(1, "A");
       e.machine->SetInitState(a);
       EXPECT_TRUE(e.machine->Start(Int(0)));
       return e.machine->Start(nullptr);
     },
     false, "Already running, should call cancel before new start!", "enter:A(0)", true},
    {"set init state while running", false,
     [](Env& e) {
       auto a = e.Async(1, "A");
       e.machine->SetInitState(a);
       e.machine->Start(nullptr);
       return e.machine->SetInitState(e.Async(2, "B"));
     },
     false, "Already running, should set init state before start!", "enter:A", true},
    {"loop refused", false,
     [](Env& e) {
       auto a = Sync(1, "A", 1), b = Sync(2, "B", 1);
       e.machine->AddTransition(a, 1, b);
       e.machine->AddTransition(b, 1, a);
       e.machine->SetInitState(a);
       return e.machine->Start(nullptr);
     },
     false, "Has loop in state chain, please check!", "", false},
    {"loop through otherwise refused", false,
     [](Env& e) {
       auto a = Sync(1, "A", 1), b = Sync(2, "B", 1);
       e.machine->AddTransition(a, 1, b);
       e.machine->AddOtherwiseTransition(b, a);
       e.machine->SetInitState(a);
       return e.machine->Start(nullptr);
     },
     false, "Has loop in state chain, please check!", "", false},
    {"loop allowed runs until no transition", true,
     [](Env& e) {
       auto passes = std::make_shared<int>(0);
       auto a = std::make_shared<State>(1, "A", [passes](std::shared_ptr<void>&&) {
         int pass = ++*passes;
         return MakeStateResult(pass < 3 ? 1 : 9, Int(pass));
       });
       auto b = Sync(2, "B", 1);
       e.machine->AddTransition(a, 1, b);
       e.machine->AddTransition(b, 1, a);
       e.machine->SetInitState(a);
       return e.machine->Start(Int(0));
     },
     true, "",
     "enter:A(0) exit:A(1) enter:B(1) exit:B(2) enter:A(2) exit:A(2) enter:B(2) exit:B(3) "
     "enter:A(3) exit:A(3)",
     false},
    {"diamond is not a loop", false,
     [](Env& e) {
       auto a = Sync(1, "A", 1), b = Sync(2, "B", 1), c = Sync(3, "C", 1), d = Sync(4, "D", 1);
       e.machine->AddTransition(a, 1, b, c);
       e.machine->AddTransition(b, 1, d);
       e.machine->AddTransition(c, 1, d);
       e.machine->SetInitState(a);
       return e.machine->Start(Int(0));
     },
     true, "", "enter:A(0) exit:A(1) enter:B(1) exit:B(2) enter:D(2) exit:D(3)", false},
    {"duplicate id", false,
     [](Env& e) {
       EXPECT_TRUE(e.machine->AddState(Sync(1, "A", 1)));
       return e.machine->AddState(Sync(1, "A2", 1));
     },
     false, "Id duplicated, please check!", "", false},
    {"same object twice is fine", false,
     [](Env& e) {
       auto a = Sync(1, "A", 1);
       return e.machine->AddState(a) && e.machine->AddState(a) && e.machine->SetInitState(a);
     },
     true, "", "", false},
    {"second otherwise state", false,
     [](Env& e) {
       auto a = Sync(1, "A", 1);
       EXPECT_TRUE(e.machine->AddOtherwiseTransition(a, Sync(2, "B", 1)));
       return e.machine->AddOtherwiseTransition(a, Sync(3, "C", 1));
     },
     false, "A state should only have one otherwise state, please check!", "", false},
    {"same otherwise state twice", false,
     [](Env& e) {
       auto a = Sync(1, "A", 1), b = Sync(2, "B", 1);
       EXPECT_TRUE(e.machine->AddOtherwiseTransition(a, b));
       return e.machine->AddOtherwiseTransition(a, b);
     },
     false, "A state should only have one otherwise state, please check!", "", false},
    {"result with no transition stops", false,
     [](Env& e) {
       auto a = Sync(1, "A", 5), b = Sync(2, "B", 1);
       e.machine->AddTransition(a, 1, b);
       e.machine->SetInitState(a);
       return e.machine->Start(Int(0));
     },
     true, "", "enter:A(0) exit:A(1)", false},
    {"otherwise takes unmapped result", false,
     [](Env& e) {
       auto a = Sync(1, "A", 5), b = Sync(2, "B", 1), c = Sync(3, "C", 1);
       e.machine->AddTransition(a, 1, b, c);
       e.machine->SetInitState(a);
       return e.machine->Start(Int(0));
     },
     true, "", "enter:A(0) exit:A(1) enter:C(1) exit:C(2)", false},
    {"later transition replaces target", false,
     [](Env& e) {
       auto a = Sync(1, "A", 1), b = Sync(2, "B", 9), c = Sync(3, "C", 9);
       e.machine->AddTransition(a, 1, b);
       e.machine->AddTransition(a, 1, c);
       e.machine->SetInitState(a);
       return e.machine->Start(Int(0));
     },
     true, "", "enter:A(0) exit:A(1) enter:C(1) exit:C(2)", false},
    {"abort with delegate", false,
     [](Env& e) {
       auto a = e.Async(1, "A");
       e.machine->SetInitState(a);
       e.machine->Start(nullptr);
       return e.machine->Abort(Int(7));
     },
     true, "", "enter:A cancelled:A abort:A(7)", false},
    {"abort when idle", false, [](Env& e) { return e.machine->Abort(nullptr); }, false, "", "",
     false},
    {"cancel when idle", false, [](Env& e) { return e.machine->Cancel(); }, false, "", "", false},
    {"cancel then start again", false,
     [](Env& e) {
       auto a = e.Async(1, "A");
       e.machine->SetInitState(a);
       e.machine->Start(nullptr);
       EXPECT_TRUE(e.machine->Cancel());
       return e.machine->Start(Int(1));
     },
     true, "", "enter:A cancelled:A enter:A(1)", true},
    {"sync chain carries data", false,
     [](Env& e) {
       auto a = Sync(1, "A", 1), b = Sync(2, "B", 1), c = Sync(3, "C", 1);
       e.machine->AddTransition(a, 1, b);
       e.machine->AddTransition(b, 1, c);
       e.machine->SetInitState(a);
       return e.machine->Start(Int(10));
     },
     true, "", "enter:A(10) exit:A(11) enter:B(11) exit:B(12) enter:C(12) exit:C(13)", false},
    {"init params reach the work", false,
     [](Env& e) {
       auto a = std::make_shared<State>(
           1, "A", Int(40), [](std::shared_ptr<void> init, std::shared_ptr<void>&& params) {
             return MakeStateResult(
                 1, Int(*static_cast<int*>(init.get()) + *static_cast<int*>(params.get())));
           });
       e.machine->SetInitState(a);
       return e.machine->Start(Int(2));
     },
     true, "", "enter:A(2) exit:A(42)", false},
    {"state without work stays current", false,
     [](Env& e) {
       e.machine->SetInitState(std::make_shared<State>(1, "A"));
       return e.machine->Start(nullptr);
     },
     true, "Subclass should override this fun!", "enter:A", true},
};

INSTANTIATE_TEST_SUITE_P(Table, StateMachineEdgeTest, ::testing::ValuesIn(kEdgeCases),
                         hbtest::NameFromWhat());

// Cancel and Abort cancel the running state even when nobody observes.
TEST(StateMachineFaultTest, CancelAndAbortWithoutDelegateCancelState) {
  Trace trace;
  auto machine = CreateStateMachine("quiet", nullptr, false);
  auto a = std::make_shared<AsyncState>(1, "A", &trace);
  machine->SetInitState(a);
  ASSERT_TRUE(machine->Start(nullptr));
  EXPECT_TRUE(machine->Cancel());
  EXPECT_EQ(a->cancels, 1);
  ASSERT_TRUE(machine->Start(nullptr));
  EXPECT_TRUE(machine->Abort(nullptr));
  EXPECT_EQ(a->cancels, 2);
  EXPECT_EQ(trace.Joined(), "cancelled:A cancelled:A");
  EXPECT_FALSE(machine->IsRunning());
}

// A state cancelled in an earlier run that reports later does not move the
// machine's current state.
TEST(StateMachineFaultTest, ResultOfCancelledStateIgnored) {
  Env env(false);
  auto a = env.Async(1, "A");
  auto b = env.Async(2, "B");
  auto c = env.Async(3, "C");
  env.machine->AddTransition(a, 1, c);
  env.machine->AddTransition(b, 1, c);
  env.machine->SetInitState(a);
  ASSERT_TRUE(env.machine->Start(nullptr));
  ASSERT_TRUE(env.machine->Cancel());
  env.machine->SetInitState(b);
  ASSERT_TRUE(env.machine->Start(nullptr));
  a->Finish(1);
  EXPECT_EQ(env.trace.Joined(), "enter:A cancelled:A enter:B");
  EXPECT_TRUE(env.machine->IsRunning());
  b->Finish(1, Int(5));
  EXPECT_EQ(env.trace.Joined(), "enter:A cancelled:A enter:B exit:B(5) enter:C(5)");
}

// A state that its own result enters again keeps the client of the new run.
TEST(StateMachineFaultTest, ReenteredStateKeepsItsResult) {
  Env env(true);
  auto a = env.Async(1, "A");
  env.machine->AddTransition(a, 1, a);
  env.machine->SetInitState(a);
  ASSERT_TRUE(env.machine->Start(nullptr));
  a->Finish(1, Int(1));
  EXPECT_EQ(a->starts, 2);
  ASSERT_TRUE(env.machine->IsRunning());
  a->Finish(2, Int(2));
  EXPECT_EQ(env.trace.Joined(), "enter:A exit:A(1) enter:A(1) exit:A(2)");
  EXPECT_FALSE(env.machine->IsRunning());
}

// A long synchronous chain runs on the caller's stack without nesting.
TEST(StateMachineFaultTest, HundredThousandSyncStatesFinish) {
  constexpr std::uint32_t kStates = 100000;
  struct CountingDelegate : StateMachine::Delegate {
    std::uint32_t enters = 0, exits = 0;
    void WillEnterState(StateMachine*, std::shared_ptr<State>, std::shared_ptr<void>) override {
      ++enters;
    }
    void WillExitState(StateMachine*, std::shared_ptr<State>, std::shared_ptr<void>) override {
      ++exits;
    }
  } delegate;
  auto machine = CreateStateMachine("long", &delegate, false);
  std::vector<std::shared_ptr<State>> states;
  states.reserve(kStates);
  for (std::uint32_t i = 0; i < kStates; ++i) states.push_back(Sync(i, "s", 1));
  for (std::uint32_t i = 0; i + 1 < kStates; ++i) {
    ASSERT_TRUE(machine->AddTransition(states[i], 1, states[i + 1]));
  }
  ASSERT_TRUE(machine->SetInitState(states.front()));
  ASSERT_TRUE(machine->Start(Int(0)));
  EXPECT_FALSE(machine->IsRunning());
  EXPECT_EQ(delegate.enters, kStates);
  EXPECT_EQ(delegate.exits, kStates);
}

TEST(StateMachineTest, DestroyedMachineIgnoresLateResult) {
  Trace trace;
  RecordingDelegate delegate(&trace);
  auto a = std::make_shared<AsyncState>(1, "A", &trace);
  {
    auto machine = CreateStateMachine("gone", &delegate, false);
    machine->AddTransition(a, 1, Sync(2, "B", 1));
    machine->SetInitState(a);
    ASSERT_TRUE(machine->Start(nullptr));
  }
  EXPECT_EQ(a->cancels, 1);
  a->Finish(1);
  EXPECT_EQ(trace.Joined(), "enter:A cancelled:A");
}

TEST(StateMachineTest, MachineDestroyedInsideWork) {
  std::unique_ptr<StateMachine> machine = CreateStateMachine("self", nullptr, false);
  auto a = std::make_shared<State>(1, "A", [&machine](std::shared_ptr<void>&&) {
    machine.reset();
    return MakeStateResult(1, nullptr);
  });
  auto b_ran = std::make_shared<bool>(false);
  auto b = std::make_shared<State>(2, "B", [b_ran](std::shared_ptr<void>&&) {
    *b_ran = true;
    return MakeStateResult();
  });
  machine->AddTransition(a, 1, b);
  machine->SetInitState(a);
  machine->Start(nullptr);
  EXPECT_EQ(machine, nullptr);
  EXPECT_FALSE(*b_ran);
}

// Cancelling from the delegate while a result is handled ends the chain.
TEST(StateMachineTest, CancelFromExitCallbackEndsChain) {
  Env env(false);
  auto a = Sync(1, "A", 1), b = Sync(2, "B", 1);
  env.machine->AddTransition(a, 1, b);
  env.machine->SetInitState(a);
  env.delegate.on_exit = [&env](std::shared_ptr<State>) { env.machine->Cancel(); };
  ASSERT_TRUE(env.machine->Start(Int(0)));
  EXPECT_EQ(env.trace.Joined(), "enter:A(0) exit:A(1)");
  EXPECT_FALSE(env.machine->IsRunning());
}

// Start from inside a state's work after a cancel runs the new chain after
// the current work returns, in order.
TEST(StateMachineTest, RestartFromInsideWork) {
  Env env(false);
  auto restarted = std::make_shared<bool>(false);
  StateMachine* machine = env.machine.get();
  auto b = Sync(2, "B", 9);
  auto a = std::make_shared<State>(1, "A", [machine, restarted, b](std::shared_ptr<void>&&) {
    if (!*restarted) {
      *restarted = true;
      machine->Cancel();
      machine->SetInitState(b);
      machine->Start(Int(100));
    }
    return MakeStateResult(1, Int(0));
  });
  env.machine->SetInitState(a);
  ASSERT_TRUE(env.machine->Start(Int(0)));
  // A's own result after the cancel reaches nobody.
  EXPECT_EQ(env.trace.Joined(), "enter:A(0) enter:B(100) exit:B(101)");
  EXPECT_FALSE(env.machine->IsRunning());
}

TEST(StateMachineTest, StateCopiesAndResults) {
  auto result = MakeStateResult();
  EXPECT_EQ(result.id, kInvalidId);
  EXPECT_EQ(result.data, nullptr);
  State original(3, "orig", [](std::shared_ptr<void>&&) { return MakeStateResult(4, Int(4)); });
  State copy(original);
  EXPECT_EQ(copy.id(), 3u);
  EXPECT_EQ(copy.name(), "orig");
  State assigned(9, "other");
  assigned = original;
  EXPECT_EQ(assigned.id(), 3u);
}

}  // namespace
}  // namespace base::statemachine
