#ifndef CORE_FILE_DIR_CLEANER_IMPL_H_
#define CORE_FILE_DIR_CLEANER_IMPL_H_

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/include/spin_locked_shared_ptr.h"
#include "common/include/support_weak_shared_from_this.h"
#include "core/file/dir_cleaner.h"
#include "core/file/file_finder.h"
#include "core/file/file_job.h"

namespace base::file {

// Looper-thread state; Start and Stop from any thread.
class DirCleanerImpl : public base::support_weak_shared_from_this<DirCleanerImpl> {
 public:
  DirCleanerImpl(std::unique_ptr<DirCleaner::Request> request, DirCleaner::Delegate* delegate,
                 std::shared_ptr<base::threading::Looper> looper);

  void SetOwner(DirCleaner* owner) { callback_.SetOwner(owner); }
  void Start();
  void Stop();

 private:
  struct Candidate {
    int32_t kind;
    int32_t action;
    std::string name;
  };

  void StartStep();
  bool OnEntry(const char* name, int32_t kind);
  void DoClean();
  void Finish(std::vector<std::string> removed, std::vector<std::string> failed);

  std::atomic<bool> running_{true};
  std::unique_ptr<DirCleaner::Request> request_;
  internal::CallbackSlot<DirCleaner, DirCleaner::Delegate*> callback_;
  std::shared_ptr<base::threading::Looper> looper_;
  std::vector<Candidate> candidates_;
  std::unique_ptr<FileFinder> finder_;
};

class DirCleanerWrapper : public DirCleaner {
 public:
  explicit DirCleanerWrapper(std::shared_ptr<DirCleanerImpl> impl) : impl_(std::move(impl)) {}
  ~DirCleanerWrapper() override;
  void Start() override;
  void Stop() override;

 private:
  base::SpinLockedSharedPtr<DirCleanerImpl> impl_;
};

}  // namespace base::file

#endif  // CORE_FILE_DIR_CLEANER_IMPL_H_
