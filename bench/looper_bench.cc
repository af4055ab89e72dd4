// The looper beside Boost.Asio's io_context::post and a bare libuv loop
// (uv_async_send with a locked queue), in one run:
//   - cross-thread post-to-run throughput with 1, 2, 4 and 8 producers,
//   - wake-up latency of an idle loop (post from another thread until run),
//   - a self-posting chain (each task posts the next one to its own loop).

#include <benchmark/benchmark.h>
#include <uv.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/threading/message_looper_default.h"

#ifdef HB_BENCH_HAVE_ASIO
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#endif

namespace {

// The library's looper on a thread of its own.
class HbLoop {
 public:
  HbLoop() {
    // The constructor returns after looper_ has been set on the new thread. Without this wait, a
    // Post right after construction could find a null pointer.
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      looper_ = std::make_shared<base::threading::MessageLooperDefault>("bench", false);
      ready.set_value();
      looper_->Run();
    });
    ready.get_future().wait();
  }
  ~HbLoop() {
    // The quit request makes Run return; the join then holds back the release of looper_ until the
    // thread is done with it.
    looper_->PostQuit();
    thread_.join();
  }
  template <typename F>
  void Post(F&& task) {
    looper_->PostRunnable(std::forward<F>(task), 0);
  }

 private:
  std::shared_ptr<base::threading::MessageLooperDefault> looper_;
  std::thread thread_;
};

#ifdef HB_BENCH_HAVE_ASIO
class AsioLoop {
 public:
  // The work guard keeps run() from returning while the queue is empty, which it is when the
  // thread starts.
  AsioLoop() : work_(boost::asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}
  ~AsioLoop() {
    // Without the guard, run() returns once the handlers already queued have finished, and the
    // join can complete.
    work_.reset();
    thread_.join();
  }
  template <typename F>
  void Post(F&& task) {
    boost::asio::post(context_, std::forward<F>(task));
  }

 private:
  // Members are built in this order, and the thread starts running context_ as soon as it exists,
  // so it has to stay last.
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};
#endif

// A bare libuv loop: a locked vector of functions and one async handle.
class UvLoop {
 public:
  UvLoop() {
    uv_loop_init(&loop_);
    uv_async_init(&loop_, &async_, OnAsync);
    // Set before the thread starts, because OnAsync finds its object through this pointer.
    async_.data = this;
    thread_ = std::thread([this] { uv_run(&loop_, UV_RUN_DEFAULT); });
  }
  ~UvLoop() {
    // Of the libuv calls used here, uv_async_send is the one that may come from another thread, so
    // the close is posted to the loop's own thread. Closing the last handle lets uv_run return,
    // and uv_loop_close then finds no open handle.
    Post([this] {
      stopping_ = true;
      uv_close(reinterpret_cast<uv_handle_t*>(&async_), nullptr);
    });
    thread_.join();
    uv_loop_close(&loop_);
  }
  template <typename F>
  void Post(F&& task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.emplace_back(std::forward<F>(task));
    }
    // libuv may merge several sends into one callback, which is why OnAsync takes the whole queue
    // rather than one task.
    uv_async_send(&async_);
  }

 private:
  static void OnAsync(uv_async_t* async) {
    auto* self = static_cast<UvLoop*>(async->data);
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      // The tasks run after the lock is released, since a task may call Post, as SelfPostingChain
      // does, and would deadlock on this mutex. What it posts goes into the emptied queue and
      // waits for the next callback.
      batch.swap(self->queue_);
    }
    for (auto& task : batch) {
      // Tasks behind the closing one in the same batch are dropped. The flag needs no lock, as it
      // is read and written on the loop thread.
      if (self->stopping_) break;
      task();
    }
  }

  uv_loop_t loop_;
  uv_async_t async_;
  std::mutex mutex_;
  std::vector<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

constexpr int64_t kTasksPerRound = 200000;

template <typename Loop>
void CrossThreadThroughput(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  Loop loop;
  std::atomic<int64_t> ran{0};
  for (auto _ : state) {
    ran.store(0);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&] {
        for (int64_t i = 0; i < kTasksPerRound / producers; ++i) {
          loop.Post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        }
      });
    }
    for (std::thread& t : threads) t.join();
    // Dividing before multiplying gives the number really posted: 8 producers post 25000 each,
    // 200000 in all, while 3 would post 199998. Waiting for all of them also makes the reset of
    // the counter sound for the next round.
    while (ran.load(std::memory_order_relaxed) < kTasksPerRound / producers * producers) {
      std::this_thread::yield();
    }
  }
  state.SetItemsProcessed(state.iterations() * (kTasksPerRound / producers * producers));
}

template <typename Loop>
void WakeUpLatency(benchmark::State& state) {
  Loop loop;
  std::atomic<bool> ran{false};
  for (auto _ : state) {
    ran.store(false, std::memory_order_relaxed);
    loop.Post([&ran] { ran.store(true, std::memory_order_release); });
    // Spins instead of blocking, so the measuring thread adds no wake-up delay of its own.
    while (!ran.load(std::memory_order_acquire)) {
    }
  }
}

template <typename Loop>
void SelfPostingChain(benchmark::State& state) {
  constexpr int64_t kSteps = 100000;
  Loop loop;
  for (auto _ : state) {
    std::promise<void> done;
    int64_t left = kSteps;
    // At most one task of the chain is queued at a time. The first comes from outside and the
    // other 99999 from the loop thread. The small lambda refers to step, which avoids copying the
    // std::function at each link.
    std::function<void()> step = [&] {
      if (--left == 0) {
        done.set_value();
        return;
      }
      loop.Post([&step] { step(); });
    };
    loop.Post([&step] { step(); });
    done.get_future().wait();
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}

#define HB_LOOP_BENCHMARKS(Loop)                                                                  \
  BENCHMARK_TEMPLATE(CrossThreadThroughput, Loop)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime(); \
  BENCHMARK_TEMPLATE(WakeUpLatency, Loop)->UseRealTime();                                         \
  BENCHMARK_TEMPLATE(SelfPostingChain, Loop)->UseRealTime();

HB_LOOP_BENCHMARKS(HbLoop)
#ifdef HB_BENCH_HAVE_ASIO
HB_LOOP_BENCHMARKS(AsioLoop)
#endif
HB_LOOP_BENCHMARKS(UvLoop)

}  // namespace

BENCHMARK_MAIN();
