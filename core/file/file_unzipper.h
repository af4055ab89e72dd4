#ifndef CORE_FILE_FILE_UNZIPPER_H_
#define CORE_FILE_FILE_UNZIPPER_H_

// Extracts every entry of a zip archive into a destination directory on a
// looper, reading 8 KiB pieces with minizip and writing each through a
// FileWriter, one piece in flight at a time:
//
//   auto request = std::make_unique<base::file::FileUnzipper::Request>();
//   request->zip_path = "/tmp/in.zip";
//   request->dest_dir = "/tmp/out";
//   auto unzipper = base::file::CreateFileUnzipper(std::move(request), looper,
//       [](base::file::FileUnzipper*, base::file::FileUnzipper::Response* r) { ... });
//   unzipper->Start();   // callback {0} or {1}
//
// Names marked UTF-8 (bit 11), or made on a host other than MS-DOS, are
// taken as UTF-8; the others are code page 936. Nothing is written outside
// dest_dir: names with a leading separator, a drive prefix or a ".."
// component are skipped (logged at level 3), and symbolic links below
// dest_dir are never followed (an entry that meets one fails). Missing
// directories are created. An entry whose name cannot be converted, whose
// data is corrupt (its partial file is removed) or whose file cannot be
// written fails the extraction; with overwrite false an existing target is
// skipped. An archive without entries answers {0}.
//
// The looper must be a looper thread with an event loop (not the main
// looper). The callback runs on that looper's thread, at most once, and
// never after Cancel has returned. Cancel keeps what was extracted, a partly
// written file included.
//
// Thread safety: Start and Cancel may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "core/threading/looper.h"

namespace base::file {

class HB_EXPORT FileUnzipper {
 public:
  struct HB_EXPORT Request {
    Request() = default;
    Request(const Request&) = default;
    Request(Request&&) = default;
    Request& operator=(const Request&) = default;
    Request& operator=(Request&&) = default;

    std::string zip_path;   // UTF-8
    std::string dest_dir;   // UTF-8; the factory ends it with a separator
    bool overwrite = true;  // false: skip entries whose target exists
  };

  struct HB_EXPORT Response {
    Response() = default;
    Response(const Response&) = default;
    Response(Response&&) = default;
    Response& operator=(const Response&) = default;
    Response& operator=(Response&&) = default;

    int32_t code = 0;  // 0 every entry handled, 1 failed
  };

  // The response lives only during the call.
  using Callback = std::function<void(FileUnzipper* unzipper, Response* response)>;

  FileUnzipper() = default;
  FileUnzipper(const FileUnzipper&) = default;
  virtual ~FileUnzipper() = default;

  // Posts the extraction; false once cancelled, when already started, or on
  // a looper without an event loop.
  virtual bool Start() = 0;
  // No callback after it returns; the archive and the current file are
  // closed on the looper.
  virtual void Cancel() = 0;
};

// Never fails.
HB_EXPORT std::unique_ptr<FileUnzipper> CreateFileUnzipper(
    std::unique_ptr<FileUnzipper::Request> request, std::shared_ptr<base::threading::Looper> looper,
    FileUnzipper::Callback callback);

}  // namespace base::file

#endif  // CORE_FILE_FILE_UNZIPPER_H_
