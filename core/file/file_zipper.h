#ifndef CORE_FILE_FILE_ZIPPER_H_
#define CORE_FILE_FILE_ZIPPER_H_

// Packs a list of files into a new zip archive on a looper. Each file
// becomes one deflated entry named after the file (its directory dropped),
// dated with its modification time in local time; the archive ends with the
// global comment "zip by hbp".
//
//   auto request = std::make_unique<base::file::FileZipper::Request>();
//   request->zip_path = "/tmp/out.zip";
//   request->files = {"/tmp/a.txt", "/tmp/b.log"};
//   auto zipper = base::file::CreateFileZipper(std::move(request), looper,
//       [](base::file::FileZipper*, base::file::FileZipper::Response* r) { ... });
//   zipper->Start();   // callback {0, zip_path} or {1, ""}
//
// Names with bytes above 0x7f are marked as UTF-8 (general-purpose bit 11);
// ASCII names are stored unmarked. A file of 4 GiB or more gets a zip64
// entry. Files are read through FileReader in 64 KiB chunks.
//
// The looper must be a looper thread with an event loop (not the main
// looper). The callback runs on that looper's thread, at most once, and
// never after Cancel has returned. Destroying the zipper cancels it and
// deletes an unfinished archive.
//
// Thread safety: Start and Cancel may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/include/base_export.h"
#include "core/threading/looper.h"

namespace base::file {

class HB_EXPORT FileZipper {
 public:
  struct HB_EXPORT Request {
    Request() = default;
    Request(const Request&) = default;
    Request(Request&&) = default;
    Request& operator=(const Request&) = default;
    Request& operator=(Request&&) = default;

    bool exclusive = true;           // read each file without sharing
    bool continue_on_error = false;  // write a read error into the entry and go on
    std::string zip_path;            // UTF-8; created, replacing any file there
    std::vector<std::string> files;  // UTF-8 paths; taken from the front as packed
  };

  struct HB_EXPORT Response {
    Response() = default;
    Response(const Response&) = default;
    Response(Response&&) = default;
    Response& operator=(const Response&) = default;
    Response& operator=(Response&&) = default;

    int32_t code = 0;      // 0 complete, 1 failed
    std::string zip_path;  // the archive on success, "" on failure
  };

  // The response lives only during the call.
  using Callback = std::function<void(FileZipper* zipper, Response* response)>;

  FileZipper() = default;
  FileZipper(const FileZipper&) = default;
  virtual ~FileZipper() = default;

  // Posts the packing; false once cancelled, when already started, or on a
  // looper without an event loop.
  virtual bool Start() = 0;
  // No callback after it returns; the archive is closed on the looper and,
  // with remove, deleted unless it was already complete or failed.
  virtual void Cancel(bool remove) = 0;
};

// Never fails.
HB_EXPORT std::unique_ptr<FileZipper> CreateFileZipper(
    std::unique_ptr<FileZipper::Request> request, std::shared_ptr<base::threading::Looper> looper,
    FileZipper::Callback callback);

}  // namespace base::file

#endif  // CORE_FILE_FILE_ZIPPER_H_
