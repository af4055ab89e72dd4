#ifndef COMMON_LOG_LOG_H_
#define COMMON_LOG_LOG_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/include/base_export.h"

// The process-wide logger. Every function may be called from any thread; each
// creates the logger (and its worker thread) on first use. Setters marked
// "queued" take effect on the worker, in order with the entries before them.
namespace base::log {

// The levels, most severe first. An entry is written when its level is at
// most the configured one. HB_LOG takes these or the bare numbers.
inline constexpr int kLogFault = 1;
inline constexpr int kLogCpe = 2;
inline constexpr int kLogError = 3;
inline constexpr int kLogWarning = 4;
inline constexpr int kLogCp = 5;
inline constexpr int kLogInfo = 6;
inline constexpr int kLogDebug = 7;

// One entry as the interceptors see it.
struct HB_EXPORT LogInfo {
  std::string file;
  int line = 0;
  std::string function;
  std::string message;
  std::string level_name;
  std::string thread_id;
  int level = 0;
};

using PreInterceptor = std::function<bool(const LogInfo&)>;
using ProcessInterceptor = std::function<bool(const LogInfo&, std::string&)>;

// Hands one entry to the logger. Levels outside 1..7 are dropped; `tag` is
// accepted and unused.
HB_EXPORT void PrintLog(const char* file, int line, const char* function, int level,
                        const std::string& message, const std::string& tag);

// The configured level, 1..7 (default 7). Lock-free.
HB_EXPORT int GetLogLevel();
HB_EXPORT void SetLogLevel(int level);      // queued; 1..7 only
HB_EXPORT void SetLogDir(const char* dir);  // queued; null ignored
HB_EXPORT std::string GetLogDir();
HB_EXPORT void SetLogPrefix(const char* prefix);  // queued; null ignored
HB_EXPORT void SetLogPrintf(bool echo);           // queued
HB_EXPORT void SetLogDuration(uint64_t seconds);  // queued; stored only
HB_EXPORT void SetLogBufferSize(size_t bytes);    // immediate
// Runs on the caller's thread under the logger's recursive mutex; returning
// true drops the entry.
HB_EXPORT void AddLogPreInterceptorFunction(PreInterceptor interceptor);
// Queued; runs on the worker. Returning true drops the entry; a non-empty
// out-text replaces the formatted line verbatim.
HB_EXPORT void AddLogProcessInterceptorFunction(ProcessInterceptor interceptor);
// Drains and stops the worker, then flushes and closes the files. Later
// entries are dropped; the logger cannot be started again. Any thread but
// the logger's own: from a process interceptor it does nothing.
HB_EXPORT void UnitializeLogger();

// Text helpers of the file name and the line, exported for the host.
HB_EXPORT std::string FormatLogFileName(const struct tm& calendar);
HB_EXPORT std::string GenerateLogTime();
HB_EXPORT std::string GenerateLogProcessId();
HB_EXPORT std::string GenerateLogSrcPath(const std::string& path, int line);

// Name of a level, "" outside 1..7.
HB_EXPORT const char* LevelName(int level);

}  // namespace base::log

#endif  // COMMON_LOG_LOG_H_
