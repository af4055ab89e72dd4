// Requests per second through a data router of three services, with 10,000
// requests waiting at once, beside the same chain on Boost.Asio's
// io_context::post and a direct std::function chain, in one run:
//   - three pass-through services (no handlers: the request walks down and
//     the empty response back, all on the route thread),
//   - three services whose request handlers complete on another thread
//     (each hop goes to the completing thread and back to the route thread).
// Each round sends 10,000 requests from the main thread and pumps it until
// every callback has run there; creation and destruction count too. The
// router runs at the default log level (7: each dispatch from the main
// thread writes its level-5 line there and on the route thread) and at 4.

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/log/log.h"
#include "core/datarouter/data_router.h"
#include "core/threading/looper_thread.h"
#include "platform/message_window.h"

#ifdef HB_BENCH_HAVE_ASIO
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#endif

namespace {

using base::datarouter::DataRouter;
using base::threading::Looper;
using base::threading::LooperThread;

constexpr int kWaiting = 10000;
constexpr int kServices = 3;

// ------------------------------------------------------------ data router

class CompleteElsewhere final : public DataRouter::Handler {
 public:
  CompleteElsewhere(std::shared_ptr<DataRouter::ReqPacket> packet, std::shared_ptr<Looper> looper)
      : packet_(std::move(packet)), looper_(std::move(looper)) {}
  void Handle(Completion completion) override {
    looper_->PostRunnable(
        [completion = std::move(completion), packet = packet_] { completion(packet, nullptr); }, 0);
  }

 private:
  std::shared_ptr<DataRouter::ReqPacket> packet_;
  std::shared_ptr<Looper> looper_;
};

class BenchFactory final : public DataRouter::HandlerFactory {
 public:
  explicit BenchFactory(std::shared_ptr<Looper> completer) : completer_(std::move(completer)) {}
  std::shared_ptr<DataRouter::Handler> CreateRequestHandler(
      std::shared_ptr<DataRouter::ReqPacket> packet) override {
    if (!completer_) return nullptr;
    return std::make_shared<CompleteElsewhere>(std::move(packet), completer_);
  }
  std::shared_ptr<DataRouter::Handler> CreateResponseHandler(
      std::shared_ptr<DataRouter::ReqPacket>, std::shared_ptr<DataRouter::RspPacket>) override {
    return nullptr;
  }

 private:
  std::shared_ptr<Looper> completer_;
};

void RouterRound(const std::shared_ptr<DataRouter>& router) {
  int answered = 0;
  std::vector<std::unique_ptr<DataRouter::Request>> requests;
  requests.reserve(kWaiting);
  for (int i = 0; i < kWaiting; ++i) {
    requests.push_back(base::datarouter::CreateDataRouterRequest(
        router, "bench", DataRouter::Payload(nullptr, nullptr)));
    requests.back()->Send(
        [&answered](DataRouter::Request*, std::shared_ptr<DataRouter::RspPacket>) { ++answered; });
  }
  platform::window::RunUntil([&] { return answered == kWaiting; }, std::chrono::minutes(5));
}

// Sets the log level and waits until it applies (the setter is queued).
void UseLogLevel(int level) {
  base::log::SetLogLevel(level);
  while (base::log::GetLogLevel() != level) std::this_thread::yield();
}

void BM_DataRouter(benchmark::State& state) {
  const bool elsewhere = state.range(0) != 0;
  UseLogLevel(static_cast<int>(state.range(1)));
  std::shared_ptr<DataRouter> router =
      base::datarouter::CreateDataRouter(LooperThread::WorkerLooper());
  for (int i = 0; i < kServices; ++i) {
    router->AddService(
        std::make_unique<BenchFactory>(elsewhere ? LooperThread::IOLooper() : nullptr));
  }
  router->StartService();
  for (auto _ : state) RouterRound(router);
  state.SetItemsProcessed(state.iterations() * kWaiting);
  UseLogLevel(7);
}

// --------------------------------------------------------------- Asio

#ifdef HB_BENCH_HAVE_ASIO
class AsioThread {
 public:
  AsioThread()
      : work_(boost::asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}
  ~AsioThread() {
    work_.reset();
    thread_.join();
  }
  boost::asio::io_context& context() { return context_; }

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

// The same chain by hand: links of std::function on the route context, the
// optional hop to the completing context, the callback posted to the main
// context that this thread runs.
struct AsioChain {
  using Done = std::function<void(std::shared_ptr<int>)>;
  boost::asio::io_context& route;
  boost::asio::io_context* completer;
  boost::asio::io_context& main;

  void Down(int link, std::shared_ptr<std::string> packet, Done done) {
    if (link == kServices) {
      Up(kServices - 1, std::move(done));
      return;
    }
    if (!completer) {
      Down(link + 1, std::move(packet), std::move(done));
      return;
    }
    boost::asio::post(
        *completer, [this, link, packet = std::move(packet), done = std::move(done)]() mutable {
          boost::asio::post(
              route, [this, link, packet = std::move(packet), done = std::move(done)]() mutable {
                Down(link + 1, std::move(packet), std::move(done));
              });
        });
  }
  void Up(int link, Done done) {
    if (link >= 0) {
      Up(link - 1, std::move(done));
      return;
    }
    boost::asio::post(main, [done = std::move(done)] { done(nullptr); });
  }
};

void BM_Asio(benchmark::State& state) {
  const bool elsewhere = state.range(0) != 0;
  AsioThread route;
  AsioThread completer;
  boost::asio::io_context main;
  // Keeps run_one waiting for the callbacks instead of finding no work.
  auto main_work = boost::asio::make_work_guard(main);
  AsioChain chain{route.context(), elsewhere ? &completer.context() : nullptr, main};
  for (auto _ : state) {
    int answered = 0;
    struct Request {
      std::shared_ptr<std::string> packet;
      AsioChain::Done callback;
    };
    std::vector<std::unique_ptr<Request>> requests;
    requests.reserve(kWaiting);
    for (int i = 0; i < kWaiting; ++i) {
      requests.push_back(
          std::make_unique<Request>(Request{std::make_shared<std::string>("bench"),
                                            [&answered](std::shared_ptr<int>) { ++answered; }}));
      Request* request = requests.back().get();
      boost::asio::post(route.context(),
                        [&chain, request] { chain.Down(0, request->packet, request->callback); });
    }
    while (answered < kWaiting) main.run_one();
  }
  state.SetItemsProcessed(state.iterations() * kWaiting);
}
#endif

// ------------------------------------------------------- direct chain

// The walk itself on one thread, without queues: the floor of any router.
void BM_DirectFunctions(benchmark::State& state) {
  using Link =
      std::function<void(const std::shared_ptr<std::string>&, const std::function<void()>&)>;
  std::vector<Link> links(kServices + 1);
  links[kServices] = [](const std::shared_ptr<std::string>&, const std::function<void()>& done) {
    done();
  };
  for (int i = kServices - 1; i >= 0; --i) {
    links[i] = [&links, i](const std::shared_ptr<std::string>& packet,
                           const std::function<void()>& done) { links[i + 1](packet, done); };
  }
  for (auto _ : state) {
    int answered = 0;
    std::vector<std::shared_ptr<std::string>> packets;
    packets.reserve(kWaiting);
    for (int i = 0; i < kWaiting; ++i) {
      packets.push_back(std::make_shared<std::string>("bench"));
      links[0](packets.back(), [&answered] { ++answered; });
    }
    benchmark::DoNotOptimize(answered);
  }
  state.SetItemsProcessed(state.iterations() * kWaiting);
}

void Configure(benchmark::internal::Benchmark* bench) {
  bench->ArgName("elsewhere")
      ->Arg(0)
      ->Arg(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_DataRouter)
    ->ArgNames({"elsewhere", "log_level"})
    ->Args({0, 7})
    ->Args({1, 7})
    ->Args({0, 4})
    ->Args({1, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
#ifdef HB_BENCH_HAVE_ASIO
BENCHMARK(BM_Asio)->Apply(Configure);
#endif
BENCHMARK(BM_DirectFunctions)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // This thread is the main looper: the callbacks run in its pump.
  LooperThread::InitializeLoopers("hbb");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  LooperThread::UnInitializeLoopers();
  return 0;
}
