// The exported base::log functions; each creates the logger on first use.
#include <string>
#include <utility>

#include "common/log/log.h"
#include "common/log/logger.h"

namespace base::log {

void PrintLog(const char* file, int line, const char* function, int level,
              const std::string& message, const std::string& /*tag*/) {
  // Null file or function pointers become empty strings here, so Print gets a usable string for
  // both. The level is passed on unchecked.
  Logger::GetInstance().Print(level, file != nullptr ? file : "", line,
                              function != nullptr ? function : "", message);
}

int GetLogLevel() { return Logger::GetInstance().level(); }
void SetLogLevel(int level) { Logger::GetInstance().SetLevel(level); }
// A null pointer goes through as it is; ignoring it, as log.h promises, is left to the logger. The
// same holds for SetLogPrefix.
void SetLogDir(const char* dir) { Logger::GetInstance().SetDir(dir); }
std::string GetLogDir() { return Logger::GetInstance().dir(); }
void SetLogPrefix(const char* prefix) { Logger::GetInstance().SetPrefix(prefix); }
void SetLogPrintf(bool echo) { Logger::GetInstance().SetEcho(echo); }
void SetLogDuration(uint64_t seconds) { Logger::GetInstance().SetDuration(seconds); }
void SetLogBufferSize(size_t bytes) { Logger::GetInstance().SetBufferLimit(bytes); }

void AddLogPreInterceptorFunction(PreInterceptor interceptor) {
  Logger::GetInstance().AddPreInterceptor(std::move(interceptor));
}

void AddLogProcessInterceptorFunction(ProcessInterceptor interceptor) {
  Logger::GetInstance().AddProcessInterceptor(std::move(interceptor));
}

// As the first call of the process this still creates the logger, only to stop it for good, and
// entries printed afterwards are dropped.
void UnitializeLogger() { Logger::GetInstance().Uninitialize(); }

}  // namespace base::log
