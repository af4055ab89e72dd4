// Lookups of "localhost" per second, answered from the hosts file, in one
// run: the local resolver on a looper thread with 1 and 32 lookups in flight
// (each one a uv_getaddrinfo in libuv's worker pool, which lets lookups hold
// at most half of its threads, 2 by default), direct getaddrinfo calls on as
// many threads, and c-ares' ares_getaddrinfo with 1 and 32 in flight,
// restricted to the hosts file so that nothing leaves the machine.
//
// Then the cached resolver's hit path (answered from the address cache on
// the looper, at log levels 5 and 7, the log written to a scratch
// directory) beside a synchronous uv_getaddrinfo of the same name.
//
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// and read the medians.

#include <ares.h>
#include <benchmark/benchmark.h>
#include <netdb.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <uv.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/log/log.h"
#include "core/net/cached_dns_resolver.h"
#include "core/net/dns_request.h"
#include "core/net/dns_resolver.h"
#include "core/net/inet_address_cache.h"
#include "core/threading/message_looper_default.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr char kHost[] = "localhost";

class LooperThread {
 public:
  LooperThread() {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      looper_ = std::make_shared<base::threading::MessageLooperDefault>("bench.dns", false);
      ready.set_value();
      looper_->Run();
    });
    ready.get_future().wait();
  }
  ~LooperThread() {
    looper_->PostQuit();
    thread_.join();
  }
  std::shared_ptr<base::threading::Looper> looper() const { return looper_; }

 private:
  std::shared_ptr<base::threading::MessageLooperDefault> looper_;
  std::thread thread_;
};

// Counts answers of one batch.
class Batch {
 public:
  void Expect(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    left_ = count;
  }
  void Done(bool ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ok) failed_ = true;
    if (--left_ == 0) cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return left_ == 0; });
    return !failed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int left_ = 0;
  bool failed_ = false;
};

void LocalResolver(benchmark::State& state) {
  base::log::SetLogLevel(3);  // the resolver's level-6 lines are not what is measured
  const int in_flight = static_cast<int>(state.range(0));
  LooperThread thread;
  auto resolver = base::net::DnsResolver::GetLocal();
  Batch batch;
  auto delegate = std::make_shared<base::net::DnsRequest::Callback>(
      [&batch](base::net::DnsResult& result) { batch.Done(result.error == 0); });
  for (auto _ : state) {
    batch.Expect(in_flight);
    thread.looper()->PostRunnable(
        [&] {
          for (int i = 0; i < in_flight; ++i) {
            auto request = base::net::CreateDnsRequest(kHost, 443, 8000, thread.looper(), "bench",
                                                       false, false);
            request->SetDelegate(delegate);
            resolver->Lookup(request);
          }
        },
        0);
    if (!batch.Wait()) state.SkipWithError("a lookup failed");
  }
  state.SetItemsProcessed(state.iterations() * in_flight);
}

void DirectGetaddrinfo(benchmark::State& state) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  for (auto _ : state) {
    addrinfo* answer = nullptr;
    if (getaddrinfo(kHost, "443", &hints, &answer) != 0) {
      state.SkipWithError("getaddrinfo failed");
      break;
    }
    freeaddrinfo(answer);
  }
  state.SetItemsProcessed(state.iterations());
}

void CaresGetaddrinfo(benchmark::State& state) {
  const int in_flight = static_cast<int>(state.range(0));
  ares_library_init(ARES_LIB_INIT_ALL);
  ares_channel channel = nullptr;
  ares_options options{};
  char lookups[] = "f";  // the hosts file only: no query leaves the machine
  options.lookups = lookups;
  if (ares_init_options(&channel, &options, ARES_OPT_LOOKUPS) != ARES_SUCCESS) {
    state.SkipWithError("ares_init_options failed");
    return;
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  struct Counter {
    int left = 0;
    bool failed = false;
  } counter;
  auto done = [](void* arg, int status, int, ares_addrinfo* result) {
    auto* c = static_cast<Counter*>(arg);
    if (status != ARES_SUCCESS) c->failed = true;
    --c->left;
    ares_freeaddrinfo(result);
  };
  for (auto _ : state) {
    counter.left = in_flight;
    for (int i = 0; i < in_flight; ++i)
      ares_getaddrinfo(channel, kHost, "443", &hints, done, &counter);
    while (counter.left > 0) {
      fd_set read_fds, write_fds;
      FD_ZERO(&read_fds);
      FD_ZERO(&write_fds);
      const int nfds = ares_fds(channel, &read_fds, &write_fds);
      timeval tv{0, 1000};
      if (nfds > 0) select(nfds, &read_fds, &write_fds, nullptr, &tv);
      ares_process(channel, &read_fds, &write_fds);
    }
    if (counter.failed) state.SkipWithError("an ares lookup failed");
  }
  ares_destroy(channel);
  ares_library_cleanup();
  state.SetItemsProcessed(state.iterations() * in_flight);
}

void CachedHit(benchmark::State& state) {
  static const hbtest::TempDir log_dir("hb-dns-bench-log");
  base::log::SetLogDir(log_dir.path().c_str());
  base::log::SetLogPrintf(false);
  base::log::SetLogLevel(static_cast<int>(state.range(0)));
  constexpr int kBatch = 1000;
  base::net::InetAddress cached;
  cached.ip = "127.0.0.1";
  base::net::InetAddressCache::GetInstance()->SetAddressList(kHost, {cached});
  auto resolver = base::net::CreateCachedDnsResolver(base::net::DnsResolver::GetLocal(), 0.5f);
  LooperThread thread;
  int answered = 0;
  auto delegate = std::make_shared<base::net::DnsRequest::Callback>(
      [&answered](base::net::DnsResult& result) { answered += result.error == 0; });
  for (auto _ : state) {
    std::promise<void> done;
    thread.looper()->PostRunnable(
        [&] {
          for (int i = 0; i < kBatch; ++i) {
            auto request = base::net::CreateDnsRequest(kHost, 443, 8000, thread.looper(), "bench",
                                                       false, false);
            request->SetDelegate(delegate);
            resolver->Lookup(request);  // a hit answers before Lookup returns
          }
          done.set_value();
        },
        0);
    done.get_future().wait();
  }
  if (answered != state.iterations() * kBatch) state.SkipWithError("a lookup missed the cache");
  state.SetItemsProcessed(state.iterations() * kBatch);
  base::log::SetLogLevel(3);
}

void UvGetaddrinfoSync(benchmark::State& state) {
  uv_loop_t loop;
  uv_loop_init(&loop);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  for (auto _ : state) {
    uv_getaddrinfo_t request{};
    if (uv_getaddrinfo(&loop, &request, nullptr, kHost, "443", &hints) != 0) {
      state.SkipWithError("uv_getaddrinfo failed");
      break;
    }
    uv_freeaddrinfo(request.addrinfo);
  }
  uv_loop_close(&loop);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(LocalResolver)->Arg(1)->Arg(32)->UseRealTime();
BENCHMARK(DirectGetaddrinfo)->Threads(1)->Threads(32)->UseRealTime();
BENCHMARK(CaresGetaddrinfo)->Arg(1)->Arg(32)->UseRealTime();
BENCHMARK(CachedHit)->Arg(5)->Arg(7)->UseRealTime();
BENCHMARK(UvGetaddrinfoSync)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
