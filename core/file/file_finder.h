#ifndef CORE_FILE_FILE_FINDER_H_
#define CORE_FILE_FILE_FINDER_H_

// Lists the entries of one directory on a looper and hands each entry's name
// and kind to a callback, then an end marker (an empty name):
//
//   auto finder = base::file::CreateFileFinder(looper,
//       [](base::file::FileFinder* finder, const char* name, int32_t kind) {
//         if (name[0] == '\0') { /* end; kind < 0: the listing failed */ }
//         return true;  // false: no further entry (the end marker follows)
//       });
//   finder->Search(directory);
//
// Entries come in the listing's order ("." and ".." never appear); it does
// not descend into subdirectories. A listing that fails (missing directory,
// no access) ends with a marker whose kind is libuv's negative code; a
// listing that succeeds ends with kind 0.
//
// The looper must be a looper thread with an event loop (not the main
// looper). The callback runs on that looper's thread with the finder's lock
// held; it may call Search or Stop on its finder, or destroy it.
//
// Thread safety: Search and Stop from any thread. After Stop returns nothing
// more is delivered and Search does nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "core/threading/looper.h"

namespace base::file {

class HB_EXPORT FileFinder {
 public:
  // Entry kinds.
  static constexpr int32_t kOther = 0;  // no known type, pipe, socket, device
  static constexpr int32_t kFile = 1;
  static constexpr int32_t kDirectory = 2;
  static constexpr int32_t kLink = 3;

  // (finder, entry name, kind); true for the next entry.
  using Callback = std::function<bool(FileFinder* finder, const char* name, int32_t kind)>;

  FileFinder() = default;
  FileFinder(const FileFinder&) = default;
  virtual ~FileFinder() = default;

  // Lists directory (UTF-8) once; may be repeated.
  virtual void Search(const std::string& directory) = 0;
  virtual void Stop() = 0;
};

// Never fails.
HB_EXPORT std::unique_ptr<FileFinder> CreateFileFinder(
    std::shared_ptr<base::threading::Looper> looper, FileFinder::Callback callback);

}  // namespace base::file

#endif  // CORE_FILE_FILE_FINDER_H_
