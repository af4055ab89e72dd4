/*
 * Drives a graph of states, keyed by id, from an initial state along the result each one reports.
 * Start checks the graph and calls Enter, which queues the state for RunPendingWork; the state's
 * result comes back through OnStateResult, which picks the successor and calls Enter again. The
 * machine counts as running while current_id_ is not kInvalidId. The wrapper at the end forwards
 * the public interface to the engine, which is held by shared_ptr so that states can refer to it
 * weakly.
 */
#include "common/statemachine/state_machine.h"

#include <set>
#include <utility>
#include <vector>

#include "common/log/logging.h"

namespace base::statemachine {

StateMachineImpl::StateMachineImpl(StateMachine* machine, const std::string& name,
                                   StateMachine::Delegate* delegate, bool allow_loops)
    : machine_(machine), name_(name), allow_loops_(allow_loops), delegate_(delegate) {}

StateMachineImpl::~StateMachineImpl() = default;

StateMachineImpl::Entry* StateMachineImpl::FindEntry(std::uint32_t id) {
  auto it = states_.find(id);
  return it == states_.end() ? nullptr : &it->second;
}

bool StateMachineImpl::EnsureStateInMap(const std::shared_ptr<State>& state) {
  auto [it, inserted] = states_.try_emplace(state->id());
  if (inserted) {
    it->second.state = state;
    return true;
  }
  // Adding the same object again is fine, so a state can appear in many transitions; a different
  // object with a known id is refused.
  if (it->second.state == state) return true;
  HB_LOG_FAULT << "Id duplicated, please check!";
  return false;
}

bool StateMachineImpl::AddTransition(std::shared_ptr<State> from, std::uint32_t result_id,
                                     std::shared_ptr<State> to, std::shared_ptr<State> otherwise) {
  // Steps are not rolled back: from, and an accepted otherwise, stay registered even when to is
  // refused further down.
  if (!from || !EnsureStateInMap(from)) return false;
  if (otherwise) {
    if (states_[from->id()].otherwise_id != kInvalidId) {
      HB_LOG_FAULT << "A state should only have one otherwise state, please check!";
      return false;
    }
    if (!EnsureStateInMap(otherwise)) return false;
    states_[from->id()].otherwise_id = otherwise->id();
  }
  // AddState and AddOtherwiseTransition pass kInvalidId and a null to, so they end here with
  // success.
  if (result_id == kInvalidId || !to) return true;
  if (!EnsureStateInMap(to)) return false;
  // Adding the same result id again for this state replaces the earlier target.
  states_[from->id()].transitions[result_id] = to->id();
  return true;
}

bool StateMachineImpl::SetInitState(std::shared_ptr<State> state) {
  if (IsRunning()) {
    HB_LOG_FAULT << "Already running, should set init state before start!";
    return false;
  }
  if (!state || !EnsureStateInMap(state)) return false;
  init_id_ = state->id();
  return true;
}

// Depth-first walk with an explicit stack: a long chain must not exhaust
// the thread's stack. A state already finished is not walked again, so a
// state reachable along two paths is neither a loop nor walked twice.
bool StateMachineImpl::HasLoopFrom(std::uint32_t start_id) {
  struct Frame {
    std::uint32_t id;
    std::vector<std::uint32_t> successors;
    std::size_t next = 0;
  };
  auto successors_of = [this](std::uint32_t id) {
    std::vector<std::uint32_t> out;
    if (Entry* entry = FindEntry(id)) {
      for (const auto& [result, target] : entry->transitions) out.push_back(target);
      if (entry->otherwise_id != kInvalidId) out.push_back(entry->otherwise_id);
    }
    return out;
  };
  std::set<std::uint32_t> on_path, finished;
  std::vector<Frame> stack;
  stack.push_back({start_id, successors_of(start_id)});
  on_path.insert(start_id);
  while (!stack.empty()) {
    Frame& top = stack.back();
    // All successors are done, so the state leaves the path but is remembered as finished. With
    // 1->2, 1->3 and 2->3, state 3 finishes below 2 and is skipped when 1 reaches it; with 3->1
    // added, 1 is still on the path and the walk returns true.
    if (top.next == top.successors.size()) {
      on_path.erase(top.id);
      finished.insert(top.id);
      stack.pop_back();
      continue;
    }
    // The cursor must advance before the push below, which may reallocate the stack and leave top
    // dangling.
    std::uint32_t next = top.successors[top.next++];
    if (on_path.count(next)) return true;
    if (finished.count(next)) continue;
    on_path.insert(next);
    stack.push_back({next, successors_of(next)});
  }
  return false;
}

bool StateMachineImpl::Start(std::shared_ptr<void> params) {
  if (IsRunning()) {
    HB_LOG_FAULT << "Already running, should call cancel before new start!";
    return false;
  }
  Entry* init = FindEntry(init_id_);
  if (init_id_ == kInvalidId || !init) {
    HB_LOG_FAULT << "Should set init state id before start!";
    return false;
  }
  // The check is made at each start because transitions can be added after the initial state is
  // set. Loops that the initial state cannot reach do not count.
  if (!allow_loops_ && HasLoopFrom(init_id_)) {
    HB_LOG_FAULT << "Has loop in state chain, please check!";
    return false;
  }
  // If the states finish synchronously, the whole chain runs inside this call, so the machine may
  // already be idle when Start returns true.
  Enter(init->state, std::move(params));
  return true;
}

void StateMachineImpl::Enter(const std::shared_ptr<State>& state, std::shared_ptr<void> params) {
  // The delegate is called before params is moved away, and while current_id_ is still kInvalidId,
  // so IsRunning answers false from inside this call.
  if (delegate_) delegate_->WillEnterState(machine_, state, params);
  current_id_ = state->id();
  pending_state_ = state;
  pending_params_ = std::move(params);
  // When work is already on the stack, the state just stays pending. If A reports synchronously
  // and leads to B, B is stored here, A's Work returns, and the loop in RunPendingWork then starts
  // B.
  if (!running_work_) RunPendingWork();
}

void StateMachineImpl::RunPendingWork() {
  // A state's work may destroy the machine's wrapper; keep the engine alive
  // until the loop is left.
  auto self = shared_from_this();
  running_work_ = true;
  while (pending_state_) {
    // The pending state is taken out before its work runs, so an Enter made during that work can
    // store the next one; if none is stored, the loop ends.
    std::shared_ptr<State> state = std::move(pending_state_);
    std::shared_ptr<void> params = std::move(pending_params_);
    pending_state_.reset();
    pending_params_.reset();
    // The state gets only a weak reference, so unfinished work does not keep the engine alive.
    state->Work(weak_from_this(), std::move(params));
  }
  running_work_ = false;
}

void StateMachineImpl::OnStateResult(std::uint32_t result_id, std::shared_ptr<void> data) {
  // A result does not say which state sent it; it is taken as the current state's. That is why
  // StopCurrent has to detach a stopped state.
  if (!IsRunning()) return;
  Entry* entry = FindEntry(current_id_);
  if (!entry) return;
  std::shared_ptr<State> state = entry->state;
  const std::uint64_t run = run_;
  if (delegate_) delegate_->WillExitState(machine_, state, data);
  // A delegate that cancelled or aborted the machine meanwhile ends the chain.
  if (run != run_) return;
  // Going idle before the lookup means that a result with no successor simply ends the run.
  current_id_ = kInvalidId;

  std::uint32_t next_id = kInvalidId;
  // An exact match wins over the otherwise state: with 0->2 and otherwise 3, result 0 leads to 2
  // and result 5 to 3. entry is still valid after the delegate call, since std::map does not move
  // its nodes and states are not erased.
  if (auto it = entry->transitions.find(result_id); it != entry->transitions.end()) {
    next_id = it->second;
  } else {
    next_id = entry->otherwise_id;
  }
  if (Entry* next = FindEntry(next_id)) Enter(next->state, std::move(data));
}

std::shared_ptr<StateMachine::State> StateMachineImpl::StopCurrent() {
  Entry* entry = FindEntry(current_id_);
  current_id_ = kInvalidId;
  // Tells an OnStateResult further up the stack that its run has ended, even if the delegate has
  // started a new one since.
  ++run_;
  pending_state_.reset();
  pending_params_.reset();
  if (!entry) {
    HB_LOG_FAULT << "Should never enter here, please check!";
    return nullptr;
  }
  entry->state->DetachClient();
  return entry->state;
}

bool StateMachineImpl::Abort(std::shared_ptr<void> params) {
  if (!IsRunning()) return false;
  std::shared_ptr<State> state = StopCurrent();
  if (!state) return true;
  // The machine is already idle here, so a Cancel or Abort made from the state's clean-up returns
  // false instead of recursing. The delegate hears of the abort only after that clean-up.
  state->Cancel();
  if (delegate_) delegate_->WillAbort(machine_, state, std::move(params));
  return true;
}

bool StateMachineImpl::Cancel() {
  if (!IsRunning()) return false;
  if (std::shared_ptr<State> state = StopCurrent()) state->Cancel();
  return true;
}

StateMachineWrapper::StateMachineWrapper(const std::string& name, Delegate* delegate,
                                         bool allow_loops)
    : impl_(std::make_shared<StateMachineImpl>(this, name, delegate, allow_loops)) {}

// The engine can outlive the wrapper while RunPendingWork is on the stack. Cancelling leaves it
// idle with nothing pending, so a later result is dropped before machine_ is used.
StateMachineWrapper::~StateMachineWrapper() { impl_->Cancel(); }

bool StateMachineWrapper::AddState(std::shared_ptr<State> state) {
  return impl_->AddTransition(std::move(state), kInvalidId, nullptr, nullptr);
}

bool StateMachineWrapper::AddTransition(std::shared_ptr<State> from, std::uint32_t result_id,
                                        std::shared_ptr<State> to,
                                        std::shared_ptr<State> otherwise) {
  return impl_->AddTransition(std::move(from), result_id, std::move(to), std::move(otherwise));
}

bool StateMachineWrapper::AddTransition(std::shared_ptr<State> from, std::uint32_t result_id,
                                        std::shared_ptr<State> to) {
  return impl_->AddTransition(std::move(from), result_id, std::move(to), nullptr);
}

bool StateMachineWrapper::AddOtherwiseTransition(std::shared_ptr<State> from,
                                                 std::shared_ptr<State> otherwise) {
  return impl_->AddTransition(std::move(from), kInvalidId, nullptr, std::move(otherwise));
}

bool StateMachineWrapper::SetInitState(std::shared_ptr<State> state) {
  return impl_->SetInitState(std::move(state));
}

bool StateMachineWrapper::Start(std::shared_ptr<void> params) {
  return impl_->Start(std::move(params));
}

bool StateMachineWrapper::IsRunning() { return impl_->IsRunning(); }

bool StateMachineWrapper::Abort(std::shared_ptr<void> params) {
  return impl_->Abort(std::move(params));
}

bool StateMachineWrapper::Cancel() { return impl_->Cancel(); }

std::unique_ptr<StateMachine> CreateStateMachine(const std::string& name,
                                                 StateMachine::Delegate* delegate,
                                                 bool allow_loops) {
  return std::make_unique<StateMachineWrapper>(name, delegate, allow_loops);
}

}  // namespace base::statemachine
