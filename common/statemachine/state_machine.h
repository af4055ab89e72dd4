#ifndef COMMON_STATEMACHINE_STATE_MACHINE_H_
#define COMMON_STATEMACHINE_STATE_MACHINE_H_

// The engine behind base::statemachine::StateMachine. Internal; the host gets
// a StateMachineWrapper from CreateStateMachine. Thread-compatible, as the
// public header says.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/include/state_machine.h"

namespace base::statemachine {

class StateMachineImpl : public StateMachine::Client {
 public:
  using State = StateMachine::State;

  StateMachineImpl(StateMachine* machine, const std::string& name, StateMachine::Delegate* delegate,
                   bool allow_loops);
  ~StateMachineImpl() override;

  bool AddTransition(std::shared_ptr<State> from, std::uint32_t result_id,
                     std::shared_ptr<State> to, std::shared_ptr<State> otherwise);
  bool SetInitState(std::shared_ptr<State> state);
  bool Start(std::shared_ptr<void> params);
  bool IsRunning() const { return current_id_ != kInvalidId; }
  bool Abort(std::shared_ptr<void> params);
  bool Cancel();

  void OnStateResult(std::uint32_t result_id, std::shared_ptr<void> data) override;

 private:
  struct Entry {
    std::shared_ptr<State> state;
    std::map<std::uint32_t, std::uint32_t> transitions;  // result id -> state id
    std::uint32_t otherwise_id = kInvalidId;
  };

  bool EnsureStateInMap(const std::shared_ptr<State>& state);
  Entry* FindEntry(std::uint32_t id);
  bool HasLoopFrom(std::uint32_t start_id);
  void Enter(const std::shared_ptr<State>& state, std::shared_ptr<void> params);
  void RunPendingWork();
  // Ends the current state's run: the state's later result reaches nobody,
  // and a run not yet begun never begins. Returns the state, or null when
  // the current id names no entry.
  std::shared_ptr<State> StopCurrent();

  StateMachine* machine_;
  std::string name_;
  bool allow_loops_;
  StateMachine::Delegate* delegate_;
  std::uint32_t init_id_ = kInvalidId;
  std::uint32_t current_id_ = kInvalidId;
  std::map<std::uint32_t, Entry> states_;
  // Counts cancels and aborts, so a result being handled notices one made
  // from inside the delegate.
  std::uint64_t run_ = 0;

  // A state entered while another state's work is still on the stack runs
  // from the outermost Enter, one after the other, so a synchronous chain
  // does not nest a stack frame per state.
  bool running_work_ = false;
  std::shared_ptr<State> pending_state_;
  std::shared_ptr<void> pending_params_;
};

class StateMachineWrapper : public StateMachine {
 public:
  StateMachineWrapper(const std::string& name, Delegate* delegate, bool allow_loops);
  ~StateMachineWrapper() override;

  bool AddState(std::shared_ptr<State> state) override;
  bool AddTransition(std::shared_ptr<State> from, std::uint32_t result_id,
                     std::shared_ptr<State> to, std::shared_ptr<State> otherwise) override;
  bool AddTransition(std::shared_ptr<State> from, std::uint32_t result_id,
                     std::shared_ptr<State> to) override;
  bool AddOtherwiseTransition(std::shared_ptr<State> from,
                              std::shared_ptr<State> otherwise) override;
  bool SetInitState(std::shared_ptr<State> state) override;
  bool Start(std::shared_ptr<void> params) override;
  bool IsRunning() override;
  bool Abort(std::shared_ptr<void> params) override;
  bool Cancel() override;

 private:
  std::shared_ptr<StateMachineImpl> impl_;
};

}  // namespace base::statemachine

#endif  // COMMON_STATEMACHINE_STATE_MACHINE_H_
