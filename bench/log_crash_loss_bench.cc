// How many of N lines logged right before a SIGKILL reach the log file after
// a restart: the logger's staging file against spdlog's asynchronous logger,
// whose queue dies with the process. The figures are counters, not times.
// The second argument is a pause in milliseconds between the last line and
// the kill: 0 kills with the lines still queued, 50 lets both workers take
// them off their queues first.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/log/log.h"
#include "common/log/logging.h"
#include "tests/support/temp_dir.h"

#if HB_HAVE_SPDLOG
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

// Lines holding the marker in every ".log" file of the directory.
int CountMarkedLines(const std::string& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".log") continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("crash-marker ") != std::string::npos) ++count;
    }
  }
  return count;
}

template <typename Body>
void RunInChild(Body body) {
  pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

void BM_CrashLoss_Huddle(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const int pause_ms = static_cast<int>(state.range(1));
  double reached = 0;
  for (auto _ : state) {
    const hbtest::TempDir scratch("hb-crash");
    const std::string& dir = scratch.path();
    RunInChild([&] {
      base::log::SetLogPrintf(false);
      base::log::SetLogDir(dir.c_str());
      for (int i = 0; i < lines; ++i) HB_LOG(6) << "crash-marker " << i;
      usleep(static_cast<useconds_t>(pause_ms) * 1000);
      raise(SIGKILL);
    });
    RunInChild([&] {  // the restart recovers the staging file
      base::log::SetLogPrintf(false);
      base::log::SetLogDir(dir.c_str());
      base::log::UnitializeLogger();
    });
    reached += CountMarkedLines(dir);
  }
  state.counters["logged"] = lines;
  state.counters["reached_file"] = reached / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CrashLoss_Huddle)
    ->ArgsProduct({{100, 1000}, {0, 50}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

#if HB_HAVE_SPDLOG
void BM_CrashLoss_SpdlogAsync(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const int pause_ms = static_cast<int>(state.range(1));
  double reached = 0;
  for (auto _ : state) {
    const hbtest::TempDir scratch("hb-crash");
    const std::string& dir = scratch.path();
    RunInChild([&] {
      spdlog::init_thread_pool(8192, 1);
      auto logger = spdlog::basic_logger_mt<spdlog::async_factory>("crash", dir + "/spd.log");
      for (int i = 0; i < lines; ++i) logger->info("crash-marker {}", i);
      usleep(static_cast<useconds_t>(pause_ms) * 1000);
      raise(SIGKILL);
    });
    reached += CountMarkedLines(dir);
  }
  state.counters["logged"] = lines;
  state.counters["reached_file"] = reached / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CrashLoss_SpdlogAsync)
    ->ArgsProduct({{100, 1000}, {0, 50}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
