#ifndef CORE_FILE_ARCHIVE_JOB_H_
#define CORE_FILE_ARCHIVE_JOB_H_

// What the zipper and the unzipper share beyond the job frame: their start
// posts a weak run step once, and only while running.
//
// Internal to the library. Any thread.

#include <atomic>
#include <memory>
#include <string>

#include "common/log/logging.h"
#include "core/file/file_job.h"
#include "core/threading/looper.h"

namespace base::file::internal {

// Posts (impl->*run)() through a weak reference; false once cancelled, when
// started before, on a looper without an event loop, or when the looper
// refuses the task. what names the caller in the log lines.
template <typename Impl>
bool PostRunStepOnce(const std::shared_ptr<Impl>& impl, base::threading::Looper* looper,
                     const std::atomic<bool>& running, std::atomic<bool>& started, const char* what,
                     const std::string& archive, void (Impl::*run)()) {
  if (!running.load()) return false;
  if (!RefuseLooperWithoutLoop(looper, what)) return false;
  if (started.exchange(true)) {
    HB_LOG_ERROR << "Start called again, ignored: " << archive;
    return false;
  }
  std::weak_ptr<Impl> weak = impl;
  return looper->PostRunnable(
             [weak, run] {
               if (auto self = weak.lock()) (self.get()->*run)();
             },
             0) != 0;
}

}  // namespace base::file::internal

#endif  // CORE_FILE_ARCHIVE_JOB_H_
