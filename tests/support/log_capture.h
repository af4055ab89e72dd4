#ifndef TESTS_SUPPORT_LOG_CAPTURE_H_
#define TESTS_SUPPORT_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

#include "common/log/log.h"

namespace hbtest {

// Records every log entry that reaches base::log::PrintLog while it lives,
// on the logging thread, before the logger's worker sees it. The logger must
// have a directory for entries to pass, so the capture points it at a
// scratch directory when none is set.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<base::log::LogInfo> Entries() const;
  // True when an entry of the level holds the text in its message.
  bool Contains(int level, const std::string& text) const;
  bool Contains(const std::string& text) const;
  // The number of entries of the level whose message holds the text.
  int Count(int level, const std::string& text) const;
  void Clear();

 private:
  friend struct CaptureHook;
  void Record(const base::log::LogInfo& info);

  mutable std::mutex mutex_;
  std::vector<base::log::LogInfo> entries_;
};

}  // namespace hbtest

#endif  // TESTS_SUPPORT_LOG_CAPTURE_H_
