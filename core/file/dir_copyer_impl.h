#ifndef CORE_FILE_DIR_COPYER_IMPL_H_
#define CORE_FILE_DIR_COPYER_IMPL_H_

#include <uv.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "common/include/spin_locked_shared_ptr.h"
#include "common/include/support_weak_shared_from_this.h"
#include "core/file/dir_copyer.h"
#include "core/file/file_job.h"

namespace base::file {

// Work-looper state; Start and Cancel from any thread.
class DirCopyerImpl : public base::support_weak_shared_from_this<DirCopyerImpl> {
 public:
  DirCopyerImpl(std::unique_ptr<DirCopyer::Request> request, DirCopyer::Delegate* delegate,
                std::shared_ptr<base::threading::Looper> work_looper,
                std::shared_ptr<base::threading::Looper> notify_looper);

  void Start();
  void Cancel();

 private:
  void StartStep();
  void ResetState();
  void ScanDirectory(const std::string& relative_dir);
  void OnScanDone(uv_fs_t* request);
  // Answers false only when not running.
  bool OnEntry(const std::string& name, uv_dirent_type_t type);
  void OnScanEnd();
  void DoNextCopy();
  void OnCopyDone(uv_fs_t* request);
  void AfterCopy(bool ok);
  void Finish();
  void Notify(std::function<void(DirCopyer::Delegate&)> call);

  std::atomic<bool> running_{true};
  std::atomic<bool> active_{false};  // a run is walking or copying
  internal::CallbackSlot<DirCopyer, DirCopyer::Delegate*> callback_;
  std::shared_ptr<base::threading::Looper> work_looper_;
  std::shared_ptr<base::threading::Looper> notify_looper_;
  std::unique_ptr<DirCopyer::Request> request_;
  uint32_t total_ = 0;
  uint32_t done_ = 0;
  std::deque<std::string> directories_;
  std::deque<std::string> files_;
  std::string current_dir_;
  std::string current_source_;
  std::string current_target_;
};

class DirCopyerWrapper : public DirCopyer {
 public:
  explicit DirCopyerWrapper(std::shared_ptr<DirCopyerImpl> impl) : impl_(std::move(impl)) {}
  ~DirCopyerWrapper() override;
  void Start() override;
  void Cancel() override;

 private:
  base::SpinLockedSharedPtr<DirCopyerImpl> impl_;
};

}  // namespace base::file

#endif  // CORE_FILE_DIR_COPYER_IMPL_H_
