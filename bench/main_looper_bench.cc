// Throughput of the main looper, driven through the window-message pump,
// beside a plain loop of the same shape: an eventfd plus a locked queue of
// functions, drained by the thread that polls the descriptor. In one run:
//   - tasks posted from another thread while the owner pumps,
//   - tasks posted by the owner itself, then pumped,
//   - the main looper driven through WakeupFd + DispatchReady (a host loop).

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/threading/looper_thread.h"
#include "platform/message_window.h"

namespace {

namespace window = platform::window;
using base::threading::Looper;
using base::threading::LooperThread;

constexpr int kBatch = 1000;

std::shared_ptr<Looper> MainLooperOfThisThread() {
  LooperThread::EnsureInitializedForCurrentThread();
  return LooperThread::CurrentLooper();
}

// The plain loop: posters push and signal the eventfd when the queue was
// empty; the owner polls, drains the whole queue and runs it.
class EventfdLoop {
 public:
  EventfdLoop() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~EventfdLoop() { close(fd_); }

  void Post(std::function<void()> task) {
    bool was_empty;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      was_empty = queue_.empty();
      queue_.push_back(std::move(task));
    }
    if (was_empty) {
      uint64_t one = 1;
      (void)!write(fd_, &one, sizeof(one));
    }
  }

  // Waits for work and runs everything queued.
  void RunOnce() {
    pollfd fd{fd_, POLLIN, 0};
    poll(&fd, 1, 1000);
    uint64_t count;
    (void)!read(fd_, &count, sizeof(count));
    std::deque<std::function<void()>> ready;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready.swap(queue_);
    }
    for (auto& task : ready) task();
  }

 private:
  int fd_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

void BM_MainLooper_CrossThreadPosts(benchmark::State& state) {
  std::shared_ptr<Looper> looper = MainLooperOfThisThread();
  for (auto _ : state) {
    int ran = 0;
    std::thread poster([&] {
      for (int i = 0; i < kBatch; ++i) looper->PostRunnable([&ran] { ++ran; }, 0);
    });
    while (ran < kBatch) window::RunOne(std::chrono::milliseconds(1000));
    poster.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MainLooper_CrossThreadPosts)->UseRealTime();

void BM_EventfdQueue_CrossThreadPosts(benchmark::State& state) {
  EventfdLoop loop;
  for (auto _ : state) {
    int ran = 0;
    std::thread poster([&] {
      for (int i = 0; i < kBatch; ++i) loop.Post([&ran] { ++ran; });
    });
    while (ran < kBatch) loop.RunOnce();
    poster.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EventfdQueue_CrossThreadPosts)->UseRealTime();

void BM_MainLooper_OwnPostsThenPump(benchmark::State& state) {
  std::shared_ptr<Looper> looper = MainLooperOfThisThread();
  for (auto _ : state) {
    int ran = 0;
    for (int i = 0; i < kBatch; ++i) looper->PostRunnable([&ran] { ++ran; }, 0);
    while (ran < kBatch) window::RunOne(std::chrono::milliseconds(1000));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MainLooper_OwnPostsThenPump);

void BM_EventfdQueue_OwnPostsThenRun(benchmark::State& state) {
  EventfdLoop loop;
  for (auto _ : state) {
    int ran = 0;
    for (int i = 0; i < kBatch; ++i) loop.Post([&ran] { ++ran; });
    while (ran < kBatch) loop.RunOnce();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EventfdQueue_OwnPostsThenRun);

void BM_MainLooper_CrossThreadPostsThroughWakeupFd(benchmark::State& state) {
  std::shared_ptr<Looper> looper = MainLooperOfThisThread();
  const int fd = window::WakeupFd();
  for (auto _ : state) {
    int ran = 0;
    std::thread poster([&] {
      for (int i = 0; i < kBatch; ++i) looper->PostRunnable([&ran] { ++ran; }, 0);
    });
    while (ran < kBatch) {
      pollfd ready{fd, POLLIN, 0};
      poll(&ready, 1, 1000);
      window::DispatchReady();
    }
    poster.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MainLooper_CrossThreadPostsThroughWakeupFd)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
