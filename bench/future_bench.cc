// Set-to-continuation latency of the futures, in one run beside
//   - std::promise / std::future with a thread waiting in wait(),
//   - a plain looper post doing the same hop.
// Each iteration is a relay of kHops hops; the figure is time per hop.
//   Across: two looper threads (or two plain threads for std) hand the
//   relay back and forth, so every hop wakes the other thread.
//   OneLooper: every hop stays on one looper thread.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/include/future.h"
#include "common/include/promise.h"
#include "core/threading/looper.h"
#include "tests/core/threading/running_looper.h"

namespace {

constexpr int kHops = 1000;

using base::threading::Looper;

using BenchLooper = hbtest::RunningLooper;  // a looper on a thread of its own

struct Relay {
  std::shared_ptr<Looper> sides[2];
  int remaining = kHops;
  std::promise<void> done;
};

// One hop through a future: the value is set here, the continuation runs
// on the other side.
void FutureHop(Relay* relay, int side) {
  if (--relay->remaining == 0) {
    relay->done.set_value();
    return;
  }
  base::future::PromiseBase<void> promise;
  const int next = 1 - side;
  promise.GetFuture().ThenImpl(
      relay->sides[next], [relay, next] { FutureHop(relay, next); }, 0);
  promise.SetValue(0);
}

// The same hop as a plain post.
void PostHop(Relay* relay, int side) {
  if (--relay->remaining == 0) {
    relay->done.set_value();
    return;
  }
  const int next = 1 - side;
  relay->sides[next]->PostRunnable([relay, next] { PostHop(relay, next); }, 0);
}

template <void (*Hop)(Relay*, int)>
void RunRelay(benchmark::State& state, const std::shared_ptr<Looper>& a,
              const std::shared_ptr<Looper>& b) {
  for (auto _ : state) {
    Relay relay;
    relay.sides[0] = a;
    relay.sides[1] = b;
    std::future<void> done = relay.done.get_future();
    a->PostRunnable([&relay] { Hop(&relay, 0); }, 0);
    done.wait();
  }
  state.SetItemsProcessed(state.iterations() * kHops);
}

void BM_Future_AcrossLoopers(benchmark::State& state) {
  BenchLooper a, b;
  RunRelay<FutureHop>(state, a.looper(), b.looper());
}
BENCHMARK(BM_Future_AcrossLoopers)->UseRealTime();

void BM_LooperPost_AcrossLoopers(benchmark::State& state) {
  BenchLooper a, b;
  RunRelay<PostHop>(state, a.looper(), b.looper());
}
BENCHMARK(BM_LooperPost_AcrossLoopers)->UseRealTime();

void BM_Future_OneLooper(benchmark::State& state) {
  BenchLooper a;
  RunRelay<FutureHop>(state, a.looper(), a.looper());
}
BENCHMARK(BM_Future_OneLooper)->UseRealTime();

void BM_LooperPost_OneLooper(benchmark::State& state) {
  BenchLooper a;
  RunRelay<PostHop>(state, a.looper(), a.looper());
}
BENCHMARK(BM_LooperPost_OneLooper)->UseRealTime();

// std::promise / std::future: two plain threads take turns, each waiting in
// future::wait() for the other's set_value.
class StdPartner {
 public:
  StdPartner() : thread_([this] { Loop(); }) {}
  ~StdPartner() {
    Give(nullptr);
    thread_.join();
  }
  // Runs `job` on the partner thread (null ends it).
  void Give(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    has_job_ = true;
    cv_.notify_one();
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return has_job_; });
        has_job_ = false;
        job = std::move(job_);
      }
      if (!job) return;
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool has_job_ = false;
  std::function<void()> job_;
  std::thread thread_;
};

void BM_StdPromise_WaitingThread(benchmark::State& state) {
  StdPartner partner;
  constexpr int kPairs = kHops / 2;
  for (auto _ : state) {
    std::vector<std::promise<void>> ping(kPairs), pong(kPairs);
    std::vector<std::future<void>> ping_seen, pong_seen;
    ping_seen.reserve(kPairs);
    pong_seen.reserve(kPairs);
    for (int i = 0; i < kPairs; ++i) {
      ping_seen.push_back(ping[i].get_future());
      pong_seen.push_back(pong[i].get_future());
    }
    partner.Give([&] {
      for (int i = 0; i < kPairs; ++i) {
        ping_seen[i].wait();
        pong[i].set_value();
      }
    });
    for (int i = 0; i < kPairs; ++i) {
      ping[i].set_value();
      pong_seen[i].wait();
    }
  }
  state.SetItemsProcessed(state.iterations() * kHops);
}
BENCHMARK(BM_StdPromise_WaitingThread)->UseRealTime();

// std::promise set and read on one thread, the analogue of the one-looper hop.
void BM_StdPromise_OneThread(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kHops; ++i) {
      std::promise<void> promise;
      std::future<void> seen = promise.get_future();
      promise.set_value();
      seen.wait();
    }
  }
  state.SetItemsProcessed(state.iterations() * kHops);
}
BENCHMARK(BM_StdPromise_OneThread)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
