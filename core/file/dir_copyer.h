#ifndef CORE_FILE_DIR_COPYER_H_
#define CORE_FILE_DIR_COPYER_H_

// Copies every non-empty regular file of a source tree into a target
// directory, keeping relative paths: first a breadth-first walk (optionally
// only some extensions, optionally not descending), then one copy at a time,
// creating target directories as needed. Symbolic links are never followed
// or copied.
//
//   auto copier = base::file::CreateDirCopyer(std::move(request), &delegate,
//                                             work_looper, notify_looper);
//   copier->Start();   // OnDirCopyBegin, OnDirCopyProgress..., OnDirCopyEnd
//
// Threads: the walk and the copies run on the work looper (a looper thread
// with an event loop); delegate calls arrive on the notify looper when one is
// given, else on the work looper. Start and Cancel may be called from any
// thread; no delegate call starts after Cancel (or the copier's destruction)
// has returned, and one in progress finishes first.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "common/include/base_export.h"
#include "core/threading/looper.h"

namespace base::file {

class HB_EXPORT DirCopyer {
 public:
  struct HB_EXPORT Request {
    std::string source_dir;                      // UTF-8
    std::string target_dir;                      // UTF-8
    std::unordered_set<std::string> extensions;  // without the dot; empty: every file
    bool recursive = true;
  };

  struct HB_EXPORT Response {
    uint32_t result_code = 0;  // 0 every collected file was attempted, 1 otherwise
    uint32_t total_count = 0;
    uint32_t done_count = 0;
    std::string target_dir;
  };

  class HB_EXPORT Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnDirCopyBegin() {}
    virtual void OnDirCopyProgress(const std::string& source, const std::string& target,
                                   unsigned int total, unsigned int done, bool ok) {}
    // response is valid only during the call.
    virtual void OnDirCopyEnd(const Response* response) = 0;
  };

  virtual ~DirCopyer() = default;
  // Ignored while a run is active.
  virtual void Start() = 0;
  virtual void Cancel() = 0;
};

// Never fails; an empty notify looper means delegate calls on the work looper.
HB_EXPORT std::unique_ptr<DirCopyer> CreateDirCopyer(
    std::unique_ptr<DirCopyer::Request> request, DirCopyer::Delegate* delegate,
    std::shared_ptr<base::threading::Looper> work_looper,
    std::shared_ptr<base::threading::Looper> notify_looper);

}  // namespace base::file

#endif  // CORE_FILE_DIR_COPYER_H_
