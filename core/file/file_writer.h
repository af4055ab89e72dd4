#ifndef CORE_FILE_FILE_WRITER_H_
#define CORE_FILE_FILE_WRITER_H_

// Writes buffers to one file on a looper without blocking the caller:
//
//   auto request = std::make_unique<base::file::FileWriter::Request>();
//   request->path = path;   // offset -1: append at the end
//   auto writer = base::file::CreateFileWriter(std::move(request), looper, &delegate);
//   writer->Open();                         // OnFileOpened(size of the file)
//   writer->Write(std::move(buffer));       // OnDataWritten(bytes, position after)
//   writer->Close(false);                   // after the queue: OnFileClosed(position)
//
// At most one write is in flight; buffers handed over meanwhile wait in a
// queue and go out in vectored writes of up to four. Truncate keeps its
// place among the calls: it runs after every buffer handed over before it
// and before any handed over after it. Close(true) drops the queue and the
// delegate at once: no callback follows.
//
// A failed open, fstat or write ends with OnFileClosed(negative); the writer
// is then closed for good (Open false, Write and Truncate -1).
//
// The looper must be a looper thread with an event loop (not the main
// looper). Callbacks arrive on that looper's thread with the writer's lock
// held; a callback may Close or destroy its writer.
//
// Thread safety: every operation may be called from any thread. The delegate
// must outlive the writer or its Close(true).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/include/base_export.h"
#include "core/threading/looper.h"

namespace base::file {

class HB_EXPORT FileWriter {
 public:
  using Buffer = std::vector<uint8_t>;
  using BufferList = std::vector<std::unique_ptr<Buffer>>;

  struct HB_EXPORT Request {
    Request() = default;
    Request(const Request&) = default;
    Request(Request&&) = default;
    Request& operator=(const Request&) = default;
    Request& operator=(Request&&) = default;

    int32_t fd = -1;        // an open descriptor to write to; -1: open path
    int64_t offset = -1;    // position of the first write; -1: append
    bool filemap = false;   // ask for writes through a file mapping
    bool exclusive = true;  // open without sharing
    std::string path;       // UTF-8; used when fd is -1
  };

  class HB_EXPORT Delegate {
   public:
    virtual ~Delegate() = default;
    // The position of the first write: the file's size in append mode.
    virtual void OnFileOpened(FileWriter* writer, int64_t position) = 0;
    // One completed write (one batch) and the position after it.
    virtual void OnDataWritten(FileWriter* writer, int64_t bytes, int64_t position) = 0;
    // The final position (>= 0) on an orderly close, negative on failure.
    virtual void OnFileClosed(FileWriter* writer, int64_t result) = 0;
  };

  FileWriter() = default;
  FileWriter(const FileWriter&) = default;
  virtual ~FileWriter() = default;

  // Opens (or adopts) the file on the looper; false once closing, closed or
  // failed.
  virtual bool Open() = 0;
  // Queues the buffers in order; 0, or -1 when refused (closed, closing,
  // failed, a null list or buffer).
  virtual int32_t Write(std::unique_ptr<BufferList> buffers) = 0;
  virtual int32_t Write(std::unique_ptr<Buffer> buffer) = 0;
  // now: drop the delegate and the queue and close at once. Otherwise close
  // once the queue is written, then OnFileClosed. False once closed at once.
  virtual bool Close(bool now) = 0;
  // Cuts the file to size in its place among the writes; no callback. 0, or
  // -1 when refused.
  virtual int32_t Truncate(int64_t size) = 0;
};

// Never fails.
HB_EXPORT std::unique_ptr<FileWriter> CreateFileWriter(
    std::unique_ptr<FileWriter::Request> request, std::shared_ptr<base::threading::Looper> looper,
    FileWriter::Delegate* delegate);

}  // namespace base::file

#endif  // CORE_FILE_FILE_WRITER_H_
