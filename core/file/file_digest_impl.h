#ifndef CORE_FILE_FILE_DIGEST_IMPL_H_
#define CORE_FILE_FILE_DIGEST_IMPL_H_

// The file digest's wrapper and implementation (see file_job.h for the frame
// they follow). The implementation is the delegate of a file reader it
// creates on its looper (sharing the file with other openers) and feeds every
// chunk to an incremental MD5.
//
// Thread safety: Start and Cancel from any thread; the reader's callbacks on
// the looper's thread, under the reader's lock. The callback lives in the
// callback slot under its recursive mutex; the reader in a spin-locked slot.
// Cancel leaves the callback lock before it closes the reader, so it cannot
// deadlock with a callback in progress.

#include <openssl/evp.h>

#include <memory>

#include "common/include/spin_locked_shared_ptr.h"
#include "common/include/support_weak_shared_from_this.h"
#include "common/include/thread_annotations.h"
#include "common/trace/owning_thread_checker.h"
#include "core/file/file_digest.h"
#include "core/file/file_job.h"
#include "core/file/file_reader.h"

namespace base::file {

class FileDigestImpl : public FileReader::Delegate,
                       public base::support_weak_shared_from_this<FileDigestImpl> {
 public:
  FileDigestImpl(std::shared_ptr<FileDigest::Request> request,
                 std::shared_ptr<base::threading::Looper> looper, FileDigest::Callback callback);
  ~FileDigestImpl() override;
  FileDigestImpl(const FileDigestImpl&) = delete;
  FileDigestImpl& operator=(const FileDigestImpl&) = delete;

  void Start();
  void Cancel();

  void OnReadStart(FileReader* reader, uint64_t file_size) override;
  void OnReadData(FileReader* reader, const uint8_t* data, uint64_t length) override;
  void OnReadEnd(FileReader* reader, int32_t code, const char* message) override;

 private:
  OwningThreadChecker looper_thread_;
  std::shared_ptr<EVP_MD_CTX> md5_ HB_GUARDED_BY(looper_thread_);
  internal::CallbackSlot<FileDigest, FileDigest::Callback> callback_;
  base::SpinLockedSharedPtr<FileReader> reader_;
  std::shared_ptr<FileDigest::Request> request_;
  std::shared_ptr<base::threading::Looper> looper_;
};

class FileDigestWrapper : public FileDigest {
 public:
  explicit FileDigestWrapper(std::shared_ptr<FileDigestImpl> impl) : impl_(std::move(impl)) {}
  ~FileDigestWrapper() override;

  void Start() override;
  void Cancel() override;

 private:
  base::SpinLockedSharedPtr<FileDigestImpl> impl_;
};

}  // namespace base::file

#endif  // CORE_FILE_FILE_DIGEST_IMPL_H_
