// The caller's cost of one log statement (level passes / level filtered) and
// lines per second through to the file, for our logger and, in the same run,
// spdlog's asynchronous logger writing a comparable line to a file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "common/log/logger.h"
#include "common/log/logging.h"
#include "tests/support/temp_dir.h"

#ifdef HB_HAVE_SPDLOG
// Has to come before spdlog.h. With spdlog's default compile-time level, SPDLOG_LOGGER_DEBUG
// expands to nothing, and BM_SpdlogAsyncFiltered would time an empty loop instead of the run-time
// level check.
#define SPDLOG_ACTIVE_LEVEL SPDLOG_LEVEL_TRACE
#include <spdlog/async.h>
#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

// BM_SpdlogAsyncPassing uses this as its iteration count, and Spdlog() sizes its queue from it, so
// the two change together.
constexpr int kStatementIterations = 200000;
constexpr int kLinesPerBatch = 100000;
// A burst small enough for the logger's reused entries; the worker drains
// between bursts, untimed.
constexpr int kBurst = 1000;

const std::string& BenchDir() {
  // Shared by the benchmarks of both loggers and kept until the process exits, because the log
  // files stay in use from one benchmark to the next.
  static const hbtest::TempDir dir("hb-log-bench");
  return dir.path();
}

void StartOurLogger() {
  // The static initializer runs the setup on the first call; later benchmarks find it done. The
  // wait keeps leftover setup work of the worker out of the first timed loop.
  static bool started = [] {
    base::log::SetLogPrintf(false);
    base::log::SetLogDir(BenchDir().c_str());
    base::log::internal::WaitForLogWorker();
    return true;
  }();
  benchmark::DoNotOptimize(started);
}

void SetOurLevel(int level) {
  base::log::SetLogLevel(level);
  base::log::internal::WaitForLogWorker();
}

void BM_HbLogPassing(benchmark::State& state) {
  StartOurLogger();
  int i = 0;
  for (auto _ : state) {
    HB_LOG_INFO << "participant " << i++ << " joined room " << 42;
  }
  base::log::internal::WaitForLogWorker();  // not timed: the worker drains
}
// The fixed count bounds the backlog: 200000 lines may queue up before the untimed wait at the
// end.
BENCHMARK(BM_HbLogPassing)->Iterations(kStatementIterations);

void BM_HbLogPassingBurst(benchmark::State& state) {
  StartOurLogger();
  int i = 0;
  for (auto _ : state) {
    // One iteration is 1000 statements, so the reported time per iteration is for a whole burst;
    // the items per second give the rate per line.
    for (int n = 0; n < kBurst; ++n) HB_LOG_INFO << "participant " << i++ << " joined room " << 42;
    state.PauseTiming();
    base::log::internal::WaitForLogWorker();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_HbLogPassingBurst);

void BM_HbLogFiltered(benchmark::State& state) {
  StartOurLogger();
  SetOurLevel(3);
  int i = 0;
  for (auto _ : state) {
    HB_LOG_DEBUG << "participant " << i++ << " joined room " << 42;
  }
  // The level belongs to the process, not to this benchmark. Left at 3, it would still apply to
  // the benchmarks that run later.
  SetOurLevel(7);
}
BENCHMARK(BM_HbLogFiltered);

void BM_HbLogLinesToFile(benchmark::State& state) {
  StartOurLogger();
  for (auto _ : state) {
    for (int i = 0; i < kLinesPerBatch; ++i) {
      HB_LOG_INFO << "participant " << i << " joined room " << 42;
    }
    // Inside the timed loop, unlike in BM_HbLogPassing, so a batch counts as finished when the
    // worker has caught up.
    base::log::internal::WaitForLogWorker();
  }
  state.SetItemsProcessed(state.iterations() * kLinesPerBatch);
}
// Wall time is used because much of the work happens on the worker thread, which the caller's CPU
// time does not show.
BENCHMARK(BM_HbLogLinesToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef HB_HAVE_SPDLOG
// spdlog's file sink, counting the lines it has written so a batch can wait
// until the asynchronous worker has caught up.
class CountingFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit CountingFileSink(const std::string& path) { file_.open(path); }
  uint64_t written() const { return written_.load(); }

 protected:
  // base_sink calls this with its mutex held. The counter goes up after the write, so a counted
  // line has been handed to the file, though it may still sit in the stream's buffer until a
  // flush.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    file_.write(formatted);
    written_.fetch_add(1);
  }
  void flush_() override { file_.flush(); }

 private:
  spdlog::details::file_helper file_;
  // Atomic because the benchmark thread polls it while spdlog's worker adds to it.
  std::atomic<uint64_t> written_{0};
};

struct SpdlogSetup {
  std::shared_ptr<CountingFileSink> sink;
  std::shared_ptr<spdlog::logger> logger;
  // Running total over all spdlog benchmarks, compared with a sink counter that is not reset
  // either. Add the lines before calling WaitForWorker, and add just those that pass the level:
  // counting a filtered line would make the wait endless.
  uint64_t logged = 0;

  void WaitForWorker() const {
    while (sink->written() < logged) std::this_thread::yield();
  }
};

SpdlogSetup& Spdlog() {
  static SpdlogSetup* setup = [] {
    auto* s = new SpdlogSetup();
    // A queue large enough that a timed run of statements never blocks on it.
    spdlog::init_thread_pool(2 * kStatementIterations, 1);
    s->sink = std::make_shared<CountingFileSink>(BenchDir() + "/spdlog.log");
    // The block policy makes a caller wait when the queue is full. A policy that drops lines would
    // leave written() below logged for good.
    s->logger = std::make_shared<spdlog::async_logger>("bench", s->sink, spdlog::thread_pool(),
                                                       spdlog::async_overflow_policy::block);
    // The same columns as our line.
    s->logger->set_pattern("%Y/%m/%d %H:%M:%S.%e|%-8l|%-8P|%-8t|%-30@|%-10!|%v");
    s->logger->set_level(spdlog::level::trace);
    return s;
  }();
  return *setup;
}

void BM_SpdlogAsyncPassing(benchmark::State& state) {
  SpdlogSetup& s = Spdlog();
  int i = 0;
  for (auto _ : state) {
    // The macro records file, line and function, which the pattern's %@ and %! columns print; a
    // plain logger->info call would leave them empty.
    SPDLOG_LOGGER_INFO(s.logger, "participant {} joined room {}", i++, 42);
  }
  s.logged += static_cast<uint64_t>(state.iterations());
  s.WaitForWorker();
}
BENCHMARK(BM_SpdlogAsyncPassing)->Iterations(kStatementIterations);

void BM_SpdlogAsyncPassingBurst(benchmark::State& state) {
  SpdlogSetup& s = Spdlog();
  int i = 0;
  for (auto _ : state) {
    for (int n = 0; n < kBurst; ++n) {
      SPDLOG_LOGGER_INFO(s.logger, "participant {} joined room {}", i++, 42);
    }
    state.PauseTiming();
    s.logged += kBurst;
    s.WaitForWorker();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_SpdlogAsyncPassingBurst);

void BM_SpdlogAsyncFiltered(benchmark::State& state) {
  SpdlogSetup& s = Spdlog();
  // The debug statements below stop at this level, so they reach no sink and are not added to
  // logged.
  s.logger->set_level(spdlog::level::err);
  int i = 0;
  for (auto _ : state) {
    SPDLOG_LOGGER_DEBUG(s.logger, "participant {} joined room {}", i++, 42);
  }
  s.logger->set_level(spdlog::level::trace);
}
BENCHMARK(BM_SpdlogAsyncFiltered);

void BM_SpdlogAsyncLinesToFile(benchmark::State& state) {
  SpdlogSetup& s = Spdlog();
  for (auto _ : state) {
    for (int i = 0; i < kLinesPerBatch; ++i) {
      SPDLOG_LOGGER_INFO(s.logger, "participant {} joined room {}", i, 42);
    }
    // With 100000 lines per batch and 400000 queue slots, the producer does not block within a
    // batch.
    s.logged += kLinesPerBatch;
    s.WaitForWorker();
  }
  state.SetItemsProcessed(state.iterations() * kLinesPerBatch);
}
BENCHMARK(BM_SpdlogAsyncLinesToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
