// Spawn to exit of `true`: a child process of the library (spawn on the
// worker looper, OnExited on the io looper) beside posix_spawnp followed by
// waitpid on the calling thread, in one run. Each figure is one child from
// the start of the spawn until its exit has been seen.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/processing/process.h"
#include "core/threading/looper_thread.h"

extern char** environ;

namespace {

using base::processing::Process;
using base::threading::LooperThread;

class ExitLatch final : public Process::Delegate {
 public:
  void OnCreated(Process*, int result) override {
    if (result != 0) Set(result);
  }
  void OnExited(Process*, int64_t status) override { Set(status); }
  int64_t Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
    done_ = false;
    return status_;
  }

 private:
  void Set(int64_t status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    done_ = true;
    cv_.notify_one();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  int64_t status_ = 0;
};

void BM_CreateSubProcess(benchmark::State& state) {
  ExitLatch latch;
  for (auto _ : state) {
    auto request = std::make_unique<Process::Request>();
    request->file = "true";
    auto process = base::processing::CreateSubProcess(
        std::move(request), LooperThread::WorkerLooper(), LooperThread::IOLooper(), &latch);
    if (latch.Wait() != 0) state.SkipWithError("true did not exit with 0");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PosixSpawnWaitpid(benchmark::State& state) {
  char program[] = "true";
  char* argv[] = {program, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawnp failed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("true did not exit with 0");
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CreateSubProcess)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PosixSpawnWaitpid)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  LooperThread::InitializeLoopers("hbs");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  LooperThread::UnInitializeLoopers();
  return 0;
}
