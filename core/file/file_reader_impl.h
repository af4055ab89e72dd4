#ifndef CORE_FILE_FILE_READER_IMPL_H_
#define CORE_FILE_FILE_READER_IMPL_H_

// The file reader's wrapper and implementation (see file_job.h for the frame
// they follow).
//
// The implementation's steps run on its looper: the start step opens the file
// blocking and takes its size; each read step queues one read of at most
// chunk_size bytes into the one buffer; its completion delivers the chunk
// and, with auto_continue, queues the next. At most one read is in flight.
// Its tasks and its read in flight hold it strongly, so it outlives the
// wrapper until they are done.
//
// Thread safety: Start, Read and Close from any thread; everything else on
// the looper's thread. running_ and started_ are atomic; the delegate and
// owner live in the callback slot under its recursive mutex.

#include <uv.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/include/spin_locked_shared_ptr.h"
#include "common/include/support_weak_shared_from_this.h"
#include "common/include/thread_annotations.h"
#include "common/trace/owning_thread_checker.h"
#include "core/file/file_job.h"
#include "core/file/file_reader.h"

namespace base::file {

class FileReaderImpl : public base::support_weak_shared_from_this<FileReaderImpl> {
 public:
  FileReaderImpl(std::unique_ptr<FileReader::Request> request,
                 std::shared_ptr<base::threading::Looper> looper, FileReader::Delegate* delegate);
  ~FileReaderImpl();
  FileReaderImpl(const FileReaderImpl&) = delete;
  FileReaderImpl& operator=(const FileReaderImpl&) = delete;

  void SetOwner(FileReader* owner) { callback_.SetOwner(owner); }

  void Start();
  void Read();
  void Close();

 private:
  void StartStep();
  void ReadStep();
  void OnReadDone(uv_fs_t* request);
  // Closes the file (if open) and reports code 0.
  void EndStep();
  void HandleError(int code);
  void CloseFile();

  std::atomic<bool> running_{true};
  int32_t file_handle_ = -1;
  uint64_t offset_ = 0;
  uint64_t size_ = 0;
  internal::CallbackSlot<FileReader, FileReader::Delegate*> callback_;
  std::shared_ptr<base::threading::Looper> looper_;
  std::unique_ptr<FileReader::Request> request_;
  std::vector<uint8_t> buffer_;
  std::atomic<bool> started_{false};
  OwningThreadChecker looper_thread_;
  bool read_in_flight_ HB_GUARDED_BY(looper_thread_) = false;
  bool ended_ HB_GUARDED_BY(looper_thread_) = false;  // OnReadEnd(0) delivered
};

class FileReaderWrapper : public FileReader {
 public:
  explicit FileReaderWrapper(std::shared_ptr<FileReaderImpl> impl) : impl_(std::move(impl)) {}
  ~FileReaderWrapper() override;

  void Start() override;
  void Read() override;
  void Close() override;

 private:
  base::SpinLockedSharedPtr<FileReaderImpl> impl_;
};

}  // namespace base::file

#endif  // CORE_FILE_FILE_READER_IMPL_H_
