#ifndef TESTS_CORE_DATAROUTER_SCRIPTED_SERVICE_H_
#define TESTS_CORE_DATAROUTER_SCRIPTED_SERVICE_H_

// A host service whose handlers follow a script, recording every call the
// router makes of it (which service, request or response, on which thread)
// in one journal shared by the chain.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/datarouter/data_router.h"
#include "tests/support/wait.h"

namespace hbtest {

using base::datarouter::DataRouter;

// "-" for no response, else its code.
inline std::string CodeOf(const std::shared_ptr<DataRouter::RspPacket>& response) {
  return response ? std::to_string(response->code()) : "-";
}

struct Journal {
  ~Journal() { JoinAll(); }
  // Runs `fn` on a thread of its own, joined by JoinAll.
  void Spawn(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex);
    threads.emplace_back(std::move(fn));
  }
  void JoinAll() {
    std::vector<std::thread> running;
    {
      std::lock_guard<std::mutex> lock(mutex);
      running.swap(threads);
    }
    for (std::thread& thread : running) thread.join();
  }
  struct Call {
    std::string what;  // "B.request", "A.response(-)", "C.init"
    std::thread::id thread;
  };
  void Add(std::string what) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back({std::move(what), std::this_thread::get_id()});
  }
  std::vector<std::string> What() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    for (const Call& call : calls) out.push_back(call.what);
    return out;
  }
  bool AllOn(std::thread::id thread) const {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Call& call : calls) {
      if (call.thread != thread) return false;
    }
    return true;
  }
  mutable std::mutex mutex;
  std::vector<Call> calls;
  std::vector<std::thread> threads;
  std::atomic<int> live_handlers{0};
  std::atomic<int> live_factories{0};
};

// How a handler finishes.
enum class Finish {
  kInline,   // inside Handle
  kForeign,  // from a thread of its own, after Handle has returned
  kHold,     // not by itself: the test calls the stored completion
};

// What one service does. A request step: no handler (pass), or a handler
// that completes with `request_code` (-1: with no response). A response
// step: no handler, or one that replaces the response with `response_code`
// (-1: passes on what it got).
struct Script {
  bool request_handler = false;
  int request_code = -1;
  bool response_handler = false;
  int response_code = -1;
};

class ScriptedHandler final : public DataRouter::Handler {
 public:
  ScriptedHandler(Journal& journal, Finish finish, std::shared_ptr<DataRouter::ReqPacket> packet,
                  std::shared_ptr<DataRouter::RspPacket> response,
                  std::function<void(DataRouter::Handler::Completion)> hold)
      : journal_(journal),
        finish_(finish),
        packet_(std::move(packet)),
        response_(std::move(response)),
        hold_(std::move(hold)) {
    ++journal_.live_handlers;
  }
  ~ScriptedHandler() override { --journal_.live_handlers; }

  void Handle(Completion completion) override {
    switch (finish_) {
      case Finish::kInline:
        completion(packet_, response_);
        return;
      case Finish::kForeign:
        journal_.Spawn([completion = std::move(completion), packet = packet_,
                        response = response_] { completion(packet, response); });
        return;
      case Finish::kHold:
        hold_(std::move(completion));
        return;
    }
  }

 private:
  Journal& journal_;
  Finish finish_;
  std::shared_ptr<DataRouter::ReqPacket> packet_;
  std::shared_ptr<DataRouter::RspPacket> response_;
  std::function<void(DataRouter::Handler::Completion)> hold_;
};

class ScriptedFactory final : public DataRouter::HandlerFactory {
 public:
  ScriptedFactory(std::string name, Script script, Journal& journal, Finish finish,
                  std::function<void(DataRouter::Handler::Completion)> hold = nullptr)
      : name_(std::move(name)),
        script_(script),
        journal_(journal),
        finish_(finish),
        hold_(std::move(hold)) {
    ++journal_.live_factories;
  }
  ~ScriptedFactory() override { --journal_.live_factories; }

  void Init() override { journal_.Add(name_ + ".init"); }

  std::shared_ptr<DataRouter::Handler> CreateRequestHandler(
      std::shared_ptr<DataRouter::ReqPacket> packet) override {
    journal_.Add(name_ + ".request");
    if (!script_.request_handler) return nullptr;
    return std::make_shared<ScriptedHandler>(journal_, finish_, std::move(packet),
                                             Respond(script_.request_code), hold_);
  }

  std::shared_ptr<DataRouter::Handler> CreateResponseHandler(
      std::shared_ptr<DataRouter::ReqPacket> packet,
      std::shared_ptr<DataRouter::RspPacket> response) override {
    journal_.Add(name_ + ".response(" + CodeOf(response) + ")");
    if (!script_.response_handler) return nullptr;
    if (script_.response_code >= 0) response = Respond(script_.response_code);
    return std::make_shared<ScriptedHandler>(journal_, finish_, std::move(packet),
                                             std::move(response), hold_);
  }

 private:
  static std::shared_ptr<DataRouter::RspPacket> Respond(int code) {
    if (code < 0) return nullptr;
    return base::datarouter::CreateDataRouteResponsePacket(code, "from script", nullptr);
  }

  std::string name_;
  Script script_;
  Journal& journal_;
  Finish finish_;
  std::function<void(DataRouter::Handler::Completion)> hold_;
};

}  // namespace hbtest

#endif  // TESTS_CORE_DATAROUTER_SCRIPTED_SERVICE_H_
