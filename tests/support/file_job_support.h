#ifndef TESTS_SUPPORT_FILE_JOB_SUPPORT_H_
#define TESTS_SUPPORT_FILE_JOB_SUPPORT_H_

// Helpers of the file job tests: whether a job still holds its file, and a
// counter of callbacks that arrive after a job's cancel has returned.

#include <unistd.h>

#include <atomic>
#include <string>

#include "common/utils/file_util.h"
#include "platform/exclusive_open.h"
#include "tests/core/threading/running_looper.h"

namespace hbtest {

// True when an exclusive opener in this process gets the file now, i.e. no
// exclusive job holds it open.
inline bool ExclusiveOpenSucceeds(const std::string& path) {
  int fd = platform::OpenFileExclusive(path, UV_FS_O_RDONLY, 0600);
  if (fd < 0) return false;
  util::file::CloseFile(fd);
  return true;
}

// Waits (on the looper, so nothing else runs meanwhile) until a job has let
// go of the file; a request in flight may hold it a moment after a cancel.
inline bool WaitUntilClosed(RunningLooper& looper, const std::string& path) {
  for (int i = 0; i < 6000; ++i) {
    if (ExclusiveOpenSucceeds(path)) return true;
    looper.RunSync([] { usleep(10000); });
  }
  return false;
}

// Base of a delegate that counts its calls and, process-wide, the calls made
// once MarkCancelled (called right after the job's cancel returned) was.
class CallWatch {
 public:
  void MarkCancelled() { cancelled_.store(true); }
  int calls() const { return calls_.load(); }
  static int late_calls() { return late_calls_.load(); }

 protected:
  void Saw() {
    if (cancelled_.load()) late_calls_.fetch_add(1);
    calls_.fetch_add(1);
  }

 private:
  std::atomic<bool> cancelled_{false};
  std::atomic<int> calls_{0};
  static inline std::atomic<int> late_calls_{0};
};

}  // namespace hbtest

#endif  // TESTS_SUPPORT_FILE_JOB_SUPPORT_H_
