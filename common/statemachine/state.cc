/*
 * Runs one state's work and hands its outcome to the client that started it. Work keeps the
 * client, calls OnInit and then StartWork, which calls the function given at construction and
 * passes its result to FinishWork. Cancel ends a state through the same OnCleanUp hook, with true,
 * and reports no result.
 */
#include <utility>

#include "common/include/state_machine.h"
#include "common/log/logging.h"

namespace base::statemachine {

StateMachine::~StateMachine() = default;
StateMachine::Client::~Client() = default;

StateMachine::State::State(std::uint32_t id, const std::string& name) : id_(id), name_(name) {}

StateMachine::State::State(std::uint32_t id, const std::string& name, WorkFunction work)
    : id_(id), name_(name), work_(std::move(work)) {}

StateMachine::State::State(std::uint32_t id, const std::string& name,
                           std::shared_ptr<void> init_params, WorkWithInitParamsFunction work)
    : id_(id),
      name_(name),
      work_with_init_params_(std::move(work)),
      init_params_(std::move(init_params)) {}

StateMachine::State::State(const State& other) = default;
StateMachine::State& StateMachine::State::operator=(const State& other) = default;
StateMachine::State::~State() = default;

void StateMachine::State::Cancel() { OnCleanUp(true); }

void StateMachine::State::OnInit() {}

void StateMachine::State::OnCleanUp(bool cancelled) {}

void StateMachine::State::Work(std::weak_ptr<Client> client, std::shared_ptr<void>&& params) {
  client_ = std::move(client);
  OnInit();
  StartWork(std::move(params));
}

void StateMachine::State::StartWork(std::shared_ptr<void>&& params) {
  Result result;
  if (work_) {
    result = work_(std::move(params));
  } else if (work_with_init_params_) {
    // init_params_ is copied here, not moved, so it is still there when the state is entered
    // again.
    result = work_with_init_params_(init_params_, std::move(params));
  } else {
    HB_LOG_FAULT << "Subclass should override this fun!";
    return;
  }
  FinishWork(result.id, std::move(result.data));
}

void StateMachine::State::FinishWork(std::uint32_t result_id, std::shared_ptr<void> data) {
  // Clean-up comes before the report because the client may start the next state's work inside
  // OnStateResult.
  OnCleanUp(false);
  // Emptying client_ first makes a second FinishWork report to nobody, and keeps a client that is
  // set again during the callback. An expired client drops the result.
  std::shared_ptr<Client> client = std::exchange(client_, {}).lock();
  if (client) client->OnStateResult(result_id, std::move(data));
}

}  // namespace base::statemachine
