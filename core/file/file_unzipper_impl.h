#ifndef CORE_FILE_FILE_UNZIPPER_IMPL_H_
#define CORE_FILE_FILE_UNZIPPER_IMPL_H_

// The unzipper's wrapper and implementation (see file_job.h for the frame
// they follow).
//
// The run step opens the archive and the destination directory; each entry
// is checked and its target opened below the destination's descriptor
// (unzip_target.h), then read piece by piece into a FileWriter on the same
// looper: a piece is read when the previous one is written. Each entry after
// the first starts in a task of its own (weak); the cancel task holds the
// implementation.
//
// Thread safety: Start and Cancel from any thread; everything else on the
// looper's thread. The callback and owner live in the callback slot under
// its recursive mutex, so no callback starts after Cancel returns.

#include <unzip.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/include/spin_locked_shared_ptr.h"
#include "common/include/support_weak_shared_from_this.h"
#include "common/include/thread_annotations.h"
#include "common/trace/owning_thread_checker.h"
#include "core/file/file_job.h"
#include "core/file/file_unzipper.h"
#include "core/file/file_writer.h"

namespace base::file {

class FileUnzipperImpl : public base::support_weak_shared_from_this<FileUnzipperImpl>,
                         public FileWriter::Delegate {
 public:
  FileUnzipperImpl(std::unique_ptr<FileUnzipper::Request> request,
                   std::shared_ptr<base::threading::Looper> looper,
                   FileUnzipper::Callback callback);
  ~FileUnzipperImpl() override;
  FileUnzipperImpl(const FileUnzipperImpl&) = delete;
  FileUnzipperImpl& operator=(const FileUnzipperImpl&) = delete;

  void SetOwner(FileUnzipper* owner) { callback_.SetOwner(owner); }

  bool Start();
  void Cancel();

  void OnFileOpened(FileWriter* writer, int64_t position) override;
  void OnDataWritten(FileWriter* writer, int64_t bytes, int64_t position) override;
  void OnFileClosed(FileWriter* writer, int64_t result) override;

 private:
  void DoRun();
  void DoExtractCurrentFile();
  // The current entry's record and raw name; UNZ_OK or the code.
  int ReadCurrentEntryInfo(unz_file_info64& info, std::string& raw);
  // Opens file in dir_fd (taking dir_fd) and hands the first piece to a new
  // writer: > 0 while the entry goes on, else the entry's result.
  int StartFileEntry(int dir_fd, const std::string& file, const std::string& path);
  int ReadOnePiece();
  void ExtractOneComplete(int result);
  void NextEntry();
  void CloseAll();
  void Fail();
  void Finish();
  void CancelStep();
  bool IsCurrent(FileWriter* writer);

  std::atomic<bool> running_{true};
  unzFile archive_ = nullptr;
  internal::CallbackSlot<FileUnzipper, FileUnzipper::Callback> callback_;
  std::unique_ptr<FileUnzipper::Request> request_;
  std::unique_ptr<FileWriter> writer_;
  std::shared_ptr<base::threading::Looper> looper_;
  uint32_t entries_done_ = 0;
  uint32_t entry_count_ = 0;
  std::atomic<bool> started_{false};
  OwningThreadChecker looper_thread_;
  int dest_fd_ HB_GUARDED_BY(looper_thread_) = -1;  // the destination directory
  // The directory of the file being written, and its name there.
  int entry_dir_fd_ HB_GUARDED_BY(looper_thread_) = -1;
  std::string entry_file_ HB_GUARDED_BY(looper_thread_);
  bool entry_corrupt_ HB_GUARDED_BY(looper_thread_) = false;
};

class FileUnzipperWrapper : public FileUnzipper {
 public:
  explicit FileUnzipperWrapper(std::shared_ptr<FileUnzipperImpl> impl) : impl_(std::move(impl)) {}
  ~FileUnzipperWrapper() override;

  bool Start() override;
  void Cancel() override;

 private:
  base::SpinLockedSharedPtr<FileUnzipperImpl> impl_;
};

}  // namespace base::file

#endif  // CORE_FILE_FILE_UNZIPPER_IMPL_H_
