// Placeholder logger: keeps the caller-side contract (level, directory,
// pre-interceptors) so that components can log and tests can capture; the
// worker, files and staging buffer come with the full logger.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "common/log/log.h"

namespace base::log {
namespace {

struct PlaceholderLogger {
  std::atomic<int> level{7};
  std::atomic<bool> has_dir{false};
  std::recursive_mutex mutex;
  std::string dir;
  std::vector<PreInterceptor> pre;
};

PlaceholderLogger& Instance() {
  static PlaceholderLogger* logger = new PlaceholderLogger();
  return *logger;
}

}  // namespace

void PrintLog(const char* file, int line, const char* function, int level,
              const std::string& message, const std::string& /*tag*/) {
  PlaceholderLogger& logger = Instance();
  if (level < 1 || level > 7) return;
  if (!logger.has_dir.load() || level > logger.level.load()) return;
  LogInfo info{file ? file : "", line, function ? function : "", message, LevelName(level),
               std::to_string(static_cast<long>(syscall(SYS_gettid))), level};
  std::lock_guard<std::recursive_mutex> lock(logger.mutex);
  for (auto& interceptor : logger.pre) {
    if (interceptor(info)) return;
  }
}

int GetLogLevel() { return Instance().level.load(std::memory_order_relaxed); }
void SetLogLevel(int level) {
  if (level >= 1 && level <= 7) Instance().level = level;
}
void SetLogDir(const char* dir) {
  if (dir == nullptr) return;
  PlaceholderLogger& logger = Instance();
  std::lock_guard<std::recursive_mutex> lock(logger.mutex);
  logger.dir = dir;
  logger.has_dir = !logger.dir.empty();
}
std::string GetLogDir() {
  std::lock_guard<std::recursive_mutex> lock(Instance().mutex);
  return Instance().dir;
}
void SetLogPrefix(const char*) {}
void SetLogPrintf(bool) {}
void SetLogDuration(uint64_t) {}
void SetLogBufferSize(size_t) {}
void AddLogPreInterceptorFunction(PreInterceptor interceptor) {
  std::lock_guard<std::recursive_mutex> lock(Instance().mutex);
  Instance().pre.push_back(std::move(interceptor));
}
void AddLogProcessInterceptorFunction(ProcessInterceptor) {}
void UnitializeLogger() {
  std::lock_guard<std::recursive_mutex> lock(Instance().mutex);
  Instance().pre.clear();
  Instance().has_dir = false;
}
std::string FormatLogFileName(const struct tm&) { return {}; }
std::string GenerateLogTime() { return {}; }
std::string GenerateLogProcessId() { return std::to_string(getpid()); }

}  // namespace base::log
