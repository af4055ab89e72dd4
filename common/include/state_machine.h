#ifndef COMMON_INCLUDE_STATE_MACHINE_H_
#define COMMON_INCLUDE_STATE_MACHINE_H_

// A machine that runs a chain of work steps. Each State does a piece of work
// that ends with a numeric result and optional data; transitions map a
// state's result id to the next state, and one otherwise state per state
// takes the results without a transition. The data of a result becomes the
// params of the next state. A Delegate sees every entry, exit and abort.
//
//   auto fetch = std::make_shared<StateMachine::State>(1, "fetch", [](auto&& params) {
//     return MakeStateResult(kFetched, std::make_shared<Reply>(...));
//   });
//   auto machine = CreateStateMachine("login", &observer, /*allow_loops=*/false);
//   machine->AddTransition(fetch, kFetched, parse);
//   machine->SetInitState(fetch);
//   machine->Start(nullptr);
//
// A state finishes inside its work (synchronously) or later through
// FinishWork. Synchronous chains run on the caller's thread without growing
// its stack per state.
//
// Thread safety: thread-compatible. The machine takes no locks: every call on
// one machine, and the FinishWork calls of its states, come from one thread
// at a time (normally the looper on which the machine was started).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/include/base_export.h"
#include "common/include/support_weak_shared_from_this.h"

namespace base::statemachine {

// Means "no state" as a state id and "no result" as a result id; real ids
// differ from it.
inline constexpr std::uint32_t kInvalidId = 0xFFFFFF;

class HB_EXPORT StateMachine {
 public:
  class Client;
  class Delegate;
  class State;

  StateMachine() = default;
  StateMachine(const StateMachine&) = delete;
  StateMachine& operator=(const StateMachine&) = delete;
  // Cancels a running machine; states that finish later are ignored.
  virtual ~StateMachine();

  // Registers a state. False (with a level-1 line) when another object
  // already has its id.
  virtual bool AddState(std::shared_ptr<State> state) = 0;
  // Registers the states and maps `result_id` of `from` to `to` (replacing an
  // earlier target) and sets `otherwise` as from's otherwise state. Parts
  // left empty (or a result id of kInvalidId) are skipped. A second
  // otherwise state for `from` is refused.
  virtual bool AddTransition(std::shared_ptr<State> from, std::uint32_t result_id,
                             std::shared_ptr<State> to, std::shared_ptr<State> otherwise) = 0;
  virtual bool AddTransition(std::shared_ptr<State> from, std::uint32_t result_id,
                             std::shared_ptr<State> to) = 0;
  virtual bool AddOtherwiseTransition(std::shared_ptr<State> from,
                                      std::shared_ptr<State> otherwise) = 0;
  // Refused while running.
  virtual bool SetInitState(std::shared_ptr<State> state) = 0;
  // Enters the init state with `params`. Refused while running, without an
  // init state, and (unless loops are allowed) when the states reachable
  // from the init state form a loop.
  virtual bool Start(std::shared_ptr<void> params) = 0;
  virtual bool IsRunning() = 0;
  // Cancels the current state, tells the delegate (WillAbort) and makes the
  // machine idle. False when not running.
  virtual bool Abort(std::shared_ptr<void> params) = 0;
  // Cancels the current state and makes the machine idle. False when not
  // running.
  virtual bool Cancel() = 0;
};

// The receiver of a state's result: the machine running it.
class HB_EXPORT StateMachine::Client : public base::support_weak_shared_from_this<Client> {
 public:
  virtual ~Client();
  virtual void OnStateResult(std::uint32_t result_id, std::shared_ptr<void> data) = 0;
};

// Observes a machine; every call comes on the thread driving the machine.
// Not owned by the machine.
class HB_EXPORT StateMachine::Delegate {
 public:
  virtual void WillEnterState(StateMachine* machine, std::shared_ptr<State> state,
                              std::shared_ptr<void> params) {}
  virtual void WillExitState(StateMachine* machine, std::shared_ptr<State> state,
                             std::shared_ptr<void> result_data) {}
  virtual void WillAbort(StateMachine* machine, std::shared_ptr<State> state,
                         std::shared_ptr<void> abort_params) {}
  // Virtual so that host delegates build cleanly with -Wnon-virtual-dtor;
  // the machine never deletes its delegate.
  virtual ~Delegate() = default;
};

// One step of work, always owned by std::shared_ptr. Either give it a work
// function, or derive and override StartWork, calling FinishWork at once or
// later.
class HB_EXPORT StateMachine::State : public base::support_weak_shared_from_this<State> {
 public:
  struct Result {
    std::uint32_t id = kInvalidId;
    std::shared_ptr<void> data;
  };
  using WorkFunction = std::function<Result(std::shared_ptr<void>&&)>;
  using WorkWithInitParamsFunction =
      std::function<Result(std::shared_ptr<void>, std::shared_ptr<void>&&)>;

  State(std::uint32_t id, const std::string& name);
  State(std::uint32_t id, const std::string& name, WorkFunction work);
  State(std::uint32_t id, const std::string& name, std::shared_ptr<void> init_params,
        WorkWithInitParamsFunction work);
  State(const State& other);
  State& operator=(const State& other);
  virtual ~State();

  // Called by the machine when it cancels or aborts this state while it is
  // current. By default OnCleanUp(true).
  virtual void Cancel();

  // Stores the client, then OnInit and StartWork with the params.
  void Work(std::weak_ptr<Client> client, std::shared_ptr<void>&& params);

  std::uint32_t id() const { return id_; }
  std::string name() const { return name_; }

 protected:
  virtual void OnInit();
  virtual void OnCleanUp(bool cancelled);
  // Runs the work function and finishes with its result. Subclasses without
  // a work function override it.
  virtual void StartWork(std::shared_ptr<void>&& params);

  // OnCleanUp(false), then hands the result to the client, if it still
  // exists. The client is taken out first, so a state that the result
  // re-enters keeps the client of its new run. Later calls do nothing.
  void FinishWork(std::uint32_t result_id, std::shared_ptr<void> data);

  const std::shared_ptr<void>& init_params() const { return init_params_; }

 private:
  friend class StateMachineImpl;
  // The machine forgets this state's run, so a result that the state reports
  // after being cancelled reaches nobody.
  void DetachClient() { client_.reset(); }

  std::uint32_t id_;
  std::string name_;
  WorkFunction work_;
  WorkWithInitParamsFunction work_with_init_params_;
  std::shared_ptr<void> init_params_;
  std::weak_ptr<Client> client_;
};

inline StateMachine::State::Result MakeStateResult() { return {}; }
inline StateMachine::State::Result MakeStateResult(std::uint32_t id, std::shared_ptr<void>&& data) {
  return {id, std::move(data)};
}

// A machine named `name` (for the log) reporting to `delegate` (may be null).
// With allow_loops, Start skips the loop check.
HB_EXPORT std::unique_ptr<StateMachine> CreateStateMachine(const std::string& name,
                                                           StateMachine::Delegate* delegate,
                                                           bool allow_loops);

}  // namespace base::statemachine

#endif  // COMMON_INCLUDE_STATE_MACHINE_H_
