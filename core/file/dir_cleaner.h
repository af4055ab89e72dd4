#ifndef CORE_FILE_DIR_CLEANER_H_
#define CORE_FILE_DIR_CLEANER_H_

// Keeps one directory (not its subdirectories) within a size budget on a
// looper: lists its entries, asks the delegate about each (delete now, count
// toward the budget, or leave alone), deletes what was marked, then deletes
// counted entries oldest first until the total is within the budget, and
// reports the names removed and the names that failed.
//
// Symbolic links are counted by their own size and deleting one never
// touches its target.
//
// Threads: Start and Stop from any thread; the delegate is called on the
// cleaner's looper (a looper thread with an event loop) with the cleaner's
// lock held, and may call Stop from inside. No call starts after Stop (or the
// cleaner's destruction) has returned.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/include/base_export.h"
#include "core/threading/looper.h"

namespace base::file {

class HB_EXPORT DirCleaner {
 public:
  struct HB_EXPORT Request {
    std::string clean_dir;  // UTF-8
    int32_t reserved = 0;   // not read by the cleaner
    int64_t max_total_size = 52428800;
  };

  // Actions set through OnFileFound's action pointer (0 on entry).
  static constexpr int32_t kCount = 0;
  static constexpr int32_t kDelete = 1;

  class HB_EXPORT Delegate {
   public:
    virtual ~Delegate() = default;
    // kind: 0 other, 1 file, 2 directory, 3 symbolic link.
    virtual void OnFileFound(DirCleaner* cleaner, const char* name, int32_t kind,
                             int32_t* action) = 0;
    virtual void OnCleanFinished(DirCleaner* cleaner, std::vector<std::string> removed,
                                 std::vector<std::string> failed) = 0;
  };

  virtual ~DirCleaner() = default;
  // Lists and cleans the directory once; a Start during a listing replaces it.
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

// Does not start anything.
HB_EXPORT std::unique_ptr<DirCleaner> CreateDirCleaner(
    std::unique_ptr<DirCleaner::Request> request, DirCleaner::Delegate* delegate,
    std::shared_ptr<base::threading::Looper> looper);

}  // namespace base::file

#endif  // CORE_FILE_DIR_CLEANER_H_
