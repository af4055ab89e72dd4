#ifndef CORE_FILE_FILE_READER_H_
#define CORE_FILE_FILE_READER_H_

// Reads one file from start to end in chunks on a looper and hands its size,
// each chunk and the end (or the first error) to a delegate:
//
//   auto request = std::make_unique<base::file::FileReader::Request>();
//   request->path = path;
//   auto reader = base::file::CreateFileReader(std::move(request), looper, &delegate);
//   reader->Start();   // OnReadStart(size), OnReadData(...)..., OnReadEnd(0, "")
//   ...
//   reader.reset();    // or Close(): no callback follows
//
// A failure ends with OnReadEnd(1, "<libuv error name>(<libuv error text>)"),
// for example "ENOENT(no such file or directory)". An empty file gives
// OnReadStart(0) and then OnReadEnd(0, "").
//
// The looper must be a looper thread with an event loop (not the main
// looper). Callbacks arrive on that looper's thread with the reader's lock
// held; a callback may Close or destroy its reader.
//
// Thread safety: Start, Read and Close may be called from any thread. The
// delegate must outlive the reader or its Close.

#include <cstdint>
#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "core/threading/looper.h"

namespace base::file {

class HB_EXPORT FileReader {
 public:
  struct HB_EXPORT Request {
    Request() = default;
    Request(const Request&) = default;
    Request(Request&&) = default;
    Request& operator=(const Request&) = default;
    Request& operator=(Request&&) = default;

    std::string path;             // UTF-8
    bool exclusive = true;        // open without sharing
    bool auto_continue = true;    // false: ask for each further chunk with Read
    uint64_t chunk_size = 65536;  // the read buffer, the largest chunk
  };

  class HB_EXPORT Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnReadStart(FileReader* reader, uint64_t file_size) = 0;
    // data is valid only during the call.
    virtual void OnReadData(FileReader* reader, const uint8_t* data, uint64_t length) = 0;
    // code 0 success (message ""), 1 failure.
    virtual void OnReadEnd(FileReader* reader, int32_t code, const char* message) = 0;
  };

  FileReader() = default;
  FileReader(const FileReader&) = default;
  virtual ~FileReader() = default;

  // Opens the file on the looper and reports its size. Once.
  virtual void Start() = 0;
  // Asks for the next chunk; needed only without auto_continue, once after
  // OnReadStart and once after each OnReadData. Ignored while a read is in
  // flight and after the end.
  virtual void Read() = 0;
  // No callback after it returns; the file is closed on the looper.
  virtual void Close() = 0;
};

// Never fails.
HB_EXPORT std::unique_ptr<FileReader> CreateFileReader(
    std::unique_ptr<FileReader::Request> request, std::shared_ptr<base::threading::Looper> looper,
    FileReader::Delegate* delegate);

}  // namespace base::file

#endif  // CORE_FILE_FILE_READER_H_
