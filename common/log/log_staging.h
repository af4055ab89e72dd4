#ifndef COMMON_LOG_LOG_STAGING_H_
#define COMMON_LOG_LOG_STAGING_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace base::log {

// Where the logger collects finished lines between writes to the hour file
// when it can keep them in a file that survives a crash. Used only on the
// logger's worker thread.
class LogStagingBuffer {
 public:
  virtual ~LogStagingBuffer() = default;

  // Appends as much of the text as fits; the rest is lost.
  virtual void Append(std::string_view text) = 0;
  virtual std::string_view Contents() const = 0;
  // Bytes in use, header included; the logger writes out above Threshold().
  virtual size_t Used() const = 0;
  virtual size_t Threshold() const = 0;
  // Bytes an Append can still take whole.
  virtual size_t Free() const = 0;
  virtual void Reset() = 0;
  virtual void Close() = 0;
};

// Opens the staging file of `prefix` in `dir` and hands text left by an
// earlier run to the hour file it belongs to (the logger has just opened
// `hour_path`). Null when no staging file can be kept: the logger then
// collects lines in memory.
std::unique_ptr<LogStagingBuffer> OpenLogStagingBuffer(const std::string& dir,
                                                       const std::string& prefix,
                                                       const std::string& hour_path);

}  // namespace base::log

#endif  // COMMON_LOG_LOG_STAGING_H_
