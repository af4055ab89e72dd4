#ifndef CORE_FILE_FILE_ZIPPER_IMPL_H_
#define CORE_FILE_FILE_ZIPPER_IMPL_H_

// The zipper's wrapper and implementation (see file_job.h for the frame they
// follow).
//
// The run step creates the archive; each file then gets an entry and a
// FileReader on the same looper whose chunks go straight into the deflate
// stream; the end of one file closes its entry and starts the next. Only the
// run step's task is weak; the cancel task holds the implementation.
//
// Thread safety: Start and Cancel from any thread; everything else on the
// looper's thread. The callback and owner live in the callback slot under
// its recursive mutex, so no callback starts after Cancel returns.

#include <zip.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/include/spin_locked_shared_ptr.h"
#include "common/include/support_weak_shared_from_this.h"
#include "common/include/thread_annotations.h"
#include "common/trace/owning_thread_checker.h"
#include "core/file/file_job.h"
#include "core/file/file_reader.h"
#include "core/file/file_zipper.h"

namespace base::file {

class FileZipperImpl : public base::support_weak_shared_from_this<FileZipperImpl>,
                       public FileReader::Delegate {
 public:
  FileZipperImpl(std::unique_ptr<FileZipper::Request> request,
                 std::shared_ptr<base::threading::Looper> looper, FileZipper::Callback callback);
  ~FileZipperImpl() override;
  FileZipperImpl(const FileZipperImpl&) = delete;
  FileZipperImpl& operator=(const FileZipperImpl&) = delete;

  void SetOwner(FileZipper* owner) { callback_.SetOwner(owner); }

  bool Start();
  void Cancel(bool remove);

  void OnReadStart(FileReader* reader, uint64_t file_size) override;
  void OnReadData(FileReader* reader, const uint8_t* data, uint64_t length) override;
  void OnReadEnd(FileReader* reader, int32_t code, const char* message) override;

 private:
  void DoRun();
  void NextFile();
  void StartZipFile(const std::string& path);
  // The write error text; answers whether packing goes on.
  bool HandleWriteError(int result);
  bool CloseEntry();
  // zipClose with the comment; answers whether it succeeded.
  bool CloseArchive();
  void Fail();
  void Finish();
  void CancelStep(bool remove);
  // Whether a reader callback is for the current reader of a live,
  // running zipper.
  bool IsCurrent(FileReader* reader);

  std::atomic<bool> running_{true};
  zipFile archive_ = nullptr;
  internal::CallbackSlot<FileZipper, FileZipper::Callback> callback_;
  std::unique_ptr<FileZipper::Request> request_;
  std::shared_ptr<FileReader> reader_;
  std::shared_ptr<base::threading::Looper> looper_;
  std::atomic<bool> started_{false};
  std::atomic<bool> remove_on_cancel_{false};
  OwningThreadChecker looper_thread_;
  bool entry_open_ HB_GUARDED_BY(looper_thread_) = false;
};

class FileZipperWrapper : public FileZipper {
 public:
  explicit FileZipperWrapper(std::shared_ptr<FileZipperImpl> impl) : impl_(std::move(impl)) {}
  ~FileZipperWrapper() override;

  bool Start() override;
  void Cancel(bool remove) override;

 private:
  base::SpinLockedSharedPtr<FileZipperImpl> impl_;
};

}  // namespace base::file

#endif  // CORE_FILE_FILE_ZIPPER_IMPL_H_
