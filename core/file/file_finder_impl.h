#ifndef CORE_FILE_FILE_FINDER_IMPL_H_
#define CORE_FILE_FILE_FINDER_IMPL_H_

// The file finder's wrapper and implementation (see file_job.h for the frame
// they follow). A search step queues one scandir; its completion hands the
// entries over one by one and then the end marker. Posted search steps hold
// the implementation weakly, a scandir in flight strongly.
//
// Thread safety: Search and Stop from any thread; the steps and the
// completion on the looper's thread. running_ is atomic; the callback and
// owner live in the callback slot under its recursive mutex.

#include <uv.h>

#include <atomic>
#include <memory>
#include <string>

#include "common/include/spin_locked_shared_ptr.h"
#include "common/include/support_weak_shared_from_this.h"
#include "core/file/file_finder.h"
#include "core/file/file_job.h"

namespace base::file {

class FileFinderImpl : public base::support_weak_shared_from_this<FileFinderImpl> {
 public:
  FileFinderImpl(std::shared_ptr<base::threading::Looper> looper, FileFinder::Callback callback);
  FileFinderImpl(const FileFinderImpl&) = delete;
  FileFinderImpl& operator=(const FileFinderImpl&) = delete;

  void SetOwner(FileFinder* owner) { callback_.SetOwner(owner); }

  void Search(const std::string& directory);
  void Stop();

  // The kind of an entry of directory from libuv's type; an unknown type is
  // taken from lstat. Any thread.
  static int32_t EntryKind(const std::string& directory, const char* name, uv_dirent_type_t type);

 private:
  void DoSearch(const std::string& directory);
  void OnScandirDone(uv_fs_t* request);
  bool EntryStep(const std::string& directory, const char* name, uv_dirent_type_t type);
  void DeliverEnd(int32_t kind);

  std::atomic<bool> running_{true};
  internal::CallbackSlot<FileFinder, FileFinder::Callback> callback_;
  std::shared_ptr<base::threading::Looper> looper_;
};

class FileFinderWrapper : public FileFinder {
 public:
  explicit FileFinderWrapper(std::shared_ptr<FileFinderImpl> impl) : impl_(std::move(impl)) {}
  ~FileFinderWrapper() override;

  void Search(const std::string& directory) override;
  void Stop() override;

 private:
  base::SpinLockedSharedPtr<FileFinderImpl> impl_;
};

}  // namespace base::file

#endif  // CORE_FILE_FILE_FINDER_IMPL_H_
