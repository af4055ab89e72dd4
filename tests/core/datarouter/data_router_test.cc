// test-label: threading
#include "core/datarouter/data_router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/threading/looper_thread.h"
#include "tests/core/datarouter/scripted_service.h"
#include "tests/support/log_capture.h"

namespace base::datarouter {
namespace {

using base::threading::Looper;
using base::threading::LooperThread;
using hbtest::Finish;
using hbtest::Journal;
using hbtest::PumpUntil;
using hbtest::Script;
using hbtest::ScriptedFactory;
using hbtest::WaitUntil;
using RspPtr = std::shared_ptr<DataRouter::RspPacket>;

std::thread::id ThreadOf(const std::shared_ptr<Looper>& looper) {
  std::promise<std::thread::id> id;
  looper->PostRunnable([&] { id.set_value(std::this_thread::get_id()); }, 0);
  return id.get_future().get();
}

DataRouter::Payload NoPayload() { return DataRouter::Payload(nullptr, nullptr); }

// What reached the host through one request's callback.
struct Outcome {
  int calls = 0;
  std::string code;
  std::thread::id thread;
  DataRouter::Request::Callback Callback() {
    return [this](DataRouter::Request*, RspPtr response) {
      ++calls;
      code = hbtest::CodeOf(response);
      thread = std::this_thread::get_id();
    };
  }
};

// Runs what the main looper has queued so far, and no more.
void PumpQueuedOnMain() {
  bool reached = false;
  LooperThread::MainLooper()->PostRunnable([&] { reached = true; }, 0);
  ASSERT_TRUE(PumpUntil([&] { return reached; }));
}

class DataRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LooperThread::InitializeLoopers("hbr");
    route_looper_ = LooperThread::WorkerLooper();
    route_thread_ = ThreadOf(route_looper_);
  }
  void TearDown() override {
    route_looper_.reset();
    LooperThread::UnInitializeLoopers();
  }

  std::shared_ptr<DataRouter> MakeRouter(
      Journal& journal, const std::vector<Script>& services, Finish finish,
      std::function<void(DataRouter::Handler::Completion)> hold = nullptr) {
    std::shared_ptr<DataRouter> router = CreateDataRouter(route_looper_);
    char name = 'A';
    for (const Script& script : services) {
      router->AddService(
          std::make_unique<ScriptedFactory>(std::string(1, name++), script, journal, finish, hold));
    }
    return router;
  }

  std::shared_ptr<Looper> route_looper_;
  std::thread::id route_thread_;
};

TEST_F(DataRouterTest, ChainScenarios) {
  struct Case {
    const char* name;
    std::vector<Script> services;
    std::vector<std::string> calls;
    std::string answer;
  };
  const Script pass;
  const Case cases[] = {
      {"no services", {}, {}, "-"},
      {"all factories null",
       {pass, pass, pass},
       {"A.request", "B.request", "C.request", "C.response(-)", "B.response(-)", "A.response(-)"},
       "-"},
      {"the second of three answers",
       {pass, {.request_handler = true, .request_code = 2}, pass},
       {"A.request", "B.request", "A.response(2)"},
       "2"},
      {"the last completes with null",
       {pass, pass, {.request_handler = true}},
       {"A.request", "B.request", "C.request", "B.response(-)", "A.response(-)"},
       "-"},
      {"a response replaced",
       {pass,
        {.response_handler = true, .response_code = 30},
        {.request_handler = true, .request_code = 3}},
       {"A.request", "B.request", "C.request", "B.response(3)", "A.response(30)"},
       "30"},
      {"a response handler passing on what it got",
       {{.response_handler = true}, pass, {.request_handler = true, .request_code = 4}},
       {"A.request", "B.request", "C.request", "B.response(4)", "A.response(4)"},
       "4"},
  };
  for (const Case& c : cases) {
    for (Finish finish : {Finish::kInline, Finish::kForeign}) {
      SCOPED_TRACE(std::string(c.name) +
                   (finish == Finish::kInline ? ", inside Handle" : ", from a foreign thread"));
      Journal journal;
      {
        std::shared_ptr<DataRouter> router = MakeRouter(journal, c.services, finish);
        Outcome outcome;
        auto request = CreateDataRouterRequest(router, "scenario", NoPayload());
        request->Send(outcome.Callback());
        ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }));
        PumpQueuedOnMain();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.code, c.answer);
        EXPECT_EQ(outcome.thread, std::this_thread::get_id());  // the main looper
        EXPECT_EQ(journal.What(), c.calls);
        EXPECT_TRUE(journal.AllOn(route_thread_));
        // Each handler is dropped by the task posted after its completion.
        EXPECT_TRUE(WaitUntil([&] { return journal.live_handlers == 0; }));
      }
      journal.JoinAll();
      ASSERT_TRUE(WaitUntil([&] { return journal.live_factories == 0; }));
    }
  }
}

TEST_F(DataRouterTest, StartServiceInitialisesInOrderOnTheRouteLooper) {
  Journal journal;
  {
    std::shared_ptr<DataRouter> router = MakeRouter(journal, {{}, {}, {}}, Finish::kInline);
    router->StartService();
    ASSERT_TRUE(WaitUntil([&] { return journal.What().size() == 3; }));
    EXPECT_EQ(journal.What(), (std::vector<std::string>{"A.init", "B.init", "C.init"}));
    EXPECT_TRUE(journal.AllOn(route_thread_));
    // A later service waits for the next start, which initialises all again.
    router->AddService(std::make_unique<ScriptedFactory>("D", Script{}, journal, Finish::kInline));
    router->StartService();
    ASSERT_TRUE(WaitUntil([&] { return journal.What().size() == 7; }));
    EXPECT_EQ(journal.What().back(), "D.init");
  }
  ASSERT_TRUE(WaitUntil([&] { return journal.live_factories == 0; }));
}

TEST_F(DataRouterTest, DispatchIsLoggedOnTheCallingThreadAndAgainOnTheRouteLooper) {
  hbtest::LogCapture capture;
  Journal journal;
  std::shared_ptr<DataRouter> router = MakeRouter(journal, {{}}, Finish::kInline);
  const auto count_lines = [&](uint64_t id) {
    const std::string line = "Dispatch packet[id:" + std::to_string(id) + ", cmd:ping] to service.";
    int lines = 0;
    for (const auto& entry : capture.Entries()) {
      if (entry.message != line) continue;
      ++lines;
      EXPECT_EQ(entry.level, 5);
      EXPECT_EQ(entry.function, "base::datarouter::DataRouterImpl::HandleRequest");
      EXPECT_NE(entry.file.find("core/datarouter/data_router"), std::string::npos) << entry.file;
    }
    return lines;
  };

  Outcome from_main;
  auto foreign = CreateDataRouterRequest(router, "ping", NoPayload());
  foreign->Send(from_main.Callback());
  ASSERT_TRUE(PumpUntil([&] { return from_main.calls == 1; }));
  EXPECT_EQ(count_lines(foreign->packet()->id()), 2);

  Outcome from_route;
  std::unique_ptr<DataRouter::Request> local;
  route_looper_->PostRunnable(
      [&] {
        local = CreateDataRouterRequest(router, "ping", NoPayload());
        local->Send(from_route.Callback());
      },
      0);
  ASSERT_TRUE(PumpUntil([&] { return from_route.calls == 1; }));
  ThreadOf(route_looper_);  // the posted task, with its copy of the router, is over
  EXPECT_EQ(count_lines(local->packet()->id()), 1);
}

// A fresh process, so that no packet was made before.
TEST(DataRouterPacketTest, IdsCountFromOneAcrossRouters) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto first = CreateDataRouter(nullptr);
        auto second = CreateDataRouter(nullptr);
        auto a = CreateDataRouterRequest(first, "a", NoPayload());
        auto b = CreateDataRouterRequest(second, "b", NoPayload());
        auto c = CreateDataRouterRequest(nullptr, "c", NoPayload());
        const bool counted =
            a->packet()->id() == 1 && b->packet()->id() == 2 && c->packet()->id() == 3;
        std::_Exit(counted ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

std::atomic<int> released_payloads{0};
void ReleaseInt(void* payload) {
  ++released_payloads;
  delete static_cast<int*>(payload);
}

TEST_F(DataRouterTest, PacketsRequestsAndPayloads) {
  Journal journal;
  {
    // A service that keeps the packet in its handler past the request.
    std::shared_ptr<DataRouter> router =
        MakeRouter(journal, {{.request_handler = true, .request_code = 1}}, Finish::kInline);
    int* value = new int(7);
    auto request = CreateDataRouterRequest(router, "cmd", DataRouter::Payload(value, &ReleaseInt));
    EXPECT_EQ(request->packet()->cmd(), "cmd");
    EXPECT_EQ(request->packet()->data(), value);
    EXPECT_EQ(request->custom_data(), nullptr);
    int custom = 0;
    request->SetCustomData(&custom);
    EXPECT_EQ(request->custom_data(), &custom);
    Outcome outcome;
    request->Send(outcome.Callback());
    ASSERT_TRUE(PumpUntil([&] { return outcome.calls == 1; }));
    EXPECT_EQ(request->custom_data(), &custom);
    std::shared_ptr<DataRouter::ReqPacket> kept = request->packet();
    request.reset();
    EXPECT_EQ(released_payloads, 0);
    kept.reset();
    EXPECT_TRUE(WaitUntil([&] { return released_payloads == 1; }));
  }
  ASSERT_TRUE(WaitUntil([&] { return journal.live_factories == 0; }));
  EXPECT_EQ(released_payloads, 1);

  // No release function: the payload is not the packet's to release.
  int outside = 3;
  CreateDataRouterRequest(nullptr, "x", DataRouter::Payload(&outside, nullptr)).reset();
  // A release function without a payload is not called.
  CreateDataRouterRequest(nullptr, "x", DataRouter::Payload(nullptr, &ReleaseInt)).reset();
  EXPECT_EQ(released_payloads, 1);

  RspPtr empty = CreateDataRouteResponsePacket(-2, "", nullptr);
  EXPECT_EQ(empty->code(), -2);
  EXPECT_EQ(empty->message(), "");
  EXPECT_EQ(empty->data(), nullptr);
  auto shared = std::make_shared<int>(9);
  RspPtr full = CreateDataRouteResponsePacket(0, "ok", shared);
  EXPECT_EQ(full->data().get(), shared.get());
  EXPECT_EQ(full->message(), "ok");
}

TEST_F(DataRouterTest, SendWithoutARouterDoesNothing) {
  Journal journal;
  Outcome outcome;
  auto orphan = CreateDataRouterRequest(nullptr, "x", NoPayload());
  orphan->Send(outcome.Callback());
  std::shared_ptr<DataRouter> router = MakeRouter(journal, {{}}, Finish::kInline);
  auto late = CreateDataRouterRequest(router, "y", NoPayload());
  router.reset();
  ASSERT_TRUE(WaitUntil([&] { return journal.live_factories == 0; }));
  late->Send(outcome.Callback());
  late.reset();  // skips the removal
  PumpQueuedOnMain();
  EXPECT_EQ(outcome.calls, 0);
  EXPECT_TRUE(journal.What().empty());
}

// Cancel and destruction, before the response and with the response already
// queued on the main looper; the plain case shows the queued one arrives.
TEST_F(DataRouterTest, CancelAndDestructionStopTheCallback) {
  enum class Act { kNothing, kCancel, kDestroy };
  for (Act act : {Act::kNothing, Act::kCancel, Act::kDestroy}) {
    for (bool queued : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(act)) + (queued ? " queued" : " before"));
      Journal journal;
      std::mutex held_mutex;
      DataRouter::Handler::Completion held;
      auto hold = [&](DataRouter::Handler::Completion completion) {
        std::lock_guard<std::mutex> lock(held_mutex);
        held = std::move(completion);
      };
      const auto complete_from_foreign_thread = [&] {
        std::lock_guard<std::mutex> lock(held_mutex);
        std::thread([&] {
          held(nullptr, CreateDataRouteResponsePacket(5, "late", nullptr));
        }).join();
      };
      {
        std::shared_ptr<DataRouter> router =
            MakeRouter(journal, {{.request_handler = true}}, Finish::kHold, hold);
        Outcome outcome;
        auto request = CreateDataRouterRequest(router, "slow", NoPayload());
        request->Send(outcome.Callback());
        ASSERT_TRUE(WaitUntil([&] {
          std::lock_guard<std::mutex> lock(held_mutex);
          return held != nullptr;
        }));
        // The held completion carries its own packet argument: give it the
        // request's, as a handler does.
        auto packet = request->packet();
        {
          std::lock_guard<std::mutex> lock(held_mutex);
          held = [inner = std::move(held), packet](auto, RspPtr response) {
            inner(packet, std::move(response));
          };
        }
        if (queued) complete_from_foreign_thread();  // the callback now waits on main
        if (act == Act::kCancel) request->Cancel();
        if (act == Act::kDestroy) request.reset();
        if (!queued) complete_from_foreign_thread();
        PumpQueuedOnMain();
        EXPECT_EQ(outcome.calls, act == Act::kNothing ? 1 : 0);
        if (act == Act::kNothing) {
          EXPECT_EQ(outcome.code, "5");
        }
      }
      journal.JoinAll();
      ASSERT_TRUE(WaitUntil([&] { return journal.live_factories == 0; }));
    }
  }
}

// The host may destroy or cancel the request from inside its callback, both
// when the callback was queued and when it runs inline under the router's
// lock (the response set on the main looper's own thread).
TEST_F(DataRouterTest, DestructionAndCancelInsideTheCallback) {
  for (bool destroy : {true, false}) {
    for (bool inline_on_main : {true, false}) {
      SCOPED_TRACE(std::string(destroy ? "destroy" : "cancel") +
                   (inline_on_main ? ", inline" : ", queued"));
      Journal journal;
      DataRouter::Handler::Completion held;
      std::mutex held_mutex;
      auto hold = [&](DataRouter::Handler::Completion completion) {
        std::lock_guard<std::mutex> lock(held_mutex);
        held = std::move(completion);
      };
      {
        std::shared_ptr<DataRouter> router =
            MakeRouter(journal, {{.request_handler = true}}, Finish::kHold, hold);
        std::unique_ptr<DataRouter::Request> request =
            CreateDataRouterRequest(router, "self", NoPayload());
        int calls = 0;
        request->Send([&](DataRouter::Request* self, RspPtr response) {
          ++calls;
          EXPECT_EQ(self, request.get());
          EXPECT_EQ(hbtest::CodeOf(response), "6");
          if (destroy) {
            request.reset();
          } else {
            self->Cancel();
          }
        });
        ASSERT_TRUE(WaitUntil([&] {
          std::lock_guard<std::mutex> lock(held_mutex);
          return held != nullptr;
        }));
        auto packet = request->packet();
        DataRouter::Handler::Completion completion;
        {
          std::lock_guard<std::mutex> lock(held_mutex);
          completion = held;
        }
        auto response = CreateDataRouteResponsePacket(6, "", nullptr);
        if (inline_on_main) {
          completion(packet, response);  // on the main looper's thread
          EXPECT_EQ(calls, 1);
        } else {
          std::thread([&] { completion(packet, response); }).join();
          ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
        }
        PumpQueuedOnMain();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(request == nullptr, destroy);
        request.reset();
      }
      journal.JoinAll();
      ASSERT_TRUE(WaitUntil([&] { return journal.live_factories == 0; }));
    }
  }
}

// Releasing the router with requests in the chain: every link, factory and
// handler goes (LeakSanitizer would see a cycle left), later completions
// find nothing and no callback reaches the host.
TEST_F(DataRouterTest, ReleasingTheRouterCutsTheChain) {
  Journal journal;
  std::mutex held_mutex;
  std::vector<DataRouter::Handler::Completion> held;
  auto hold = [&](DataRouter::Handler::Completion completion) {
    std::lock_guard<std::mutex> lock(held_mutex);
    held.push_back(std::move(completion));
  };
  std::shared_ptr<DataRouter> router =
      MakeRouter(journal, {{}, {.request_handler = true}, {}}, Finish::kHold, hold);
  Outcome outcome;
  std::vector<std::unique_ptr<DataRouter::Request>> requests;
  for (int i = 0; i < 3; ++i) {
    requests.push_back(CreateDataRouterRequest(router, "stuck", NoPayload()));
    requests.back()->Send(outcome.Callback());
  }
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(held_mutex);
    return held.size() == 3;
  }));
  EXPECT_EQ(journal.live_handlers, 3);
  router.reset();
  ASSERT_TRUE(WaitUntil([&] { return journal.live_factories == 0 && journal.live_handlers == 0; }));
  for (size_t i = 0; i < requests.size(); ++i) {
    std::thread([&] {
      held[i](requests[i]->packet(), CreateDataRouteResponsePacket(1, "", nullptr));
    }).join();
  }
  held[0](requests[0]->packet(), nullptr);  // and once on the main looper's thread
  PumpQueuedOnMain();
  EXPECT_EQ(outcome.calls, 0);
  requests.clear();
}

// A service that lets everything pass and runs `on_release` when the
// router releases it, inside the teardown.
class ReleaseHookFactory final : public DataRouter::HandlerFactory {
 public:
  explicit ReleaseHookFactory(std::function<void()> on_release)
      : on_release_(std::move(on_release)) {}
  ~ReleaseHookFactory() override { on_release_(); }
  std::shared_ptr<DataRouter::Handler> CreateRequestHandler(
      std::shared_ptr<DataRouter::ReqPacket>) override {
    return nullptr;
  }
  std::shared_ptr<DataRouter::Handler> CreateResponseHandler(std::shared_ptr<DataRouter::ReqPacket>,
                                                             RspPtr) override {
    return nullptr;
  }

 private:
  std::function<void()> on_release_;
};

// The host destroys a sent request while the router's last handle is being
// released on another thread: the router, whose walk of that request runs
// in the middle of the teardown, must not find it any more.
TEST_F(DataRouterTest, RequestDestroyedWhileTheLastHandleGoesElsewhere) {
  hbtest::Gate teardown_reached;
  hbtest::Gate request_gone;
  hbtest::Gate route_free;
  std::shared_ptr<DataRouter> router = CreateDataRouter(route_looper_);
  router->AddService(std::make_unique<ReleaseHookFactory>([&] {
    teardown_reached.Open();
    request_gone.Wait();
  }));
  // The walk of the request waits behind this until the chain is cut.
  route_looper_->PostRunnable([&] { route_free.Wait(); }, 0);
  Outcome outcome;
  std::unique_ptr<DataRouter::Request> request =
      CreateDataRouterRequest(router, "late", NoPayload());
  request->Send(outcome.Callback());
  LooperThread::IOLooper()->PostRunnable([moved = std::move(router)]() mutable { moved.reset(); },
                                         0);
  EXPECT_TRUE(teardown_reached.Wait());
  request.reset();
  route_free.Open();
  ThreadOf(route_looper_);  // the walk has run
  request_gone.Open();
  ThreadOf(LooperThread::IOLooper());  // the teardown has finished
  PumpQueuedOnMain();
  EXPECT_EQ(outcome.calls, 0);
}

// Releases racing with completions on other threads, for the sanitizers.
TEST_F(DataRouterTest, ReleaseWhileHandlersCompleteElsewhere) {
  constexpr int kRounds = 40;
  constexpr int kRequests = 6;
  std::atomic<int> callbacks{0};
  for (int round = 0; round < kRounds; ++round) {
    Journal journal;
    {
      std::shared_ptr<DataRouter> router =
          MakeRouter(journal,
                     {{.response_handler = true},
                      {.request_handler = true},
                      {.request_handler = true, .request_code = 1}},
                     Finish::kForeign);
      std::vector<std::unique_ptr<DataRouter::Request>> requests;
      for (int i = 0; i < kRequests; ++i) {
        requests.push_back(CreateDataRouterRequest(router, "stress", NoPayload()));
        requests.back()->Send([&](DataRouter::Request*, RspPtr) { ++callbacks; });
        if (i == round % kRequests) requests.front()->Cancel();
      }
      // Let part of the walk happen, then let go from another looper.
      for (int pumped = 0; pumped < round % 4; ++pumped) platform::window::RunPending();
      if (round % 2 == 0) {
        LooperThread::IOLooper()->PostRunnable(
            [moved = std::move(router)]() mutable { moved.reset(); }, 0);
      } else {
        router.reset();
      }
      if (round % 3 == 0) requests.erase(requests.begin() + 1);
      platform::window::RunPending();
      requests.clear();
      PumpQueuedOnMain();
    }
    journal.JoinAll();
    ASSERT_TRUE(WaitUntil([&] {
      return journal.live_factories == 0 && journal.live_handlers == 0;
    })) << "round "
        << round;
  }
  PumpQueuedOnMain();
  EXPECT_LE(callbacks.load(), kRounds * kRequests);
}

}  // namespace
}  // namespace base::datarouter
