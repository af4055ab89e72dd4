#ifndef CORE_FILE_FILE_WRITER_IMPL_H_
#define CORE_FILE_FILE_WRITER_IMPL_H_

// The file writer's wrapper and implementations (see file_job.h for the frame
// they follow).
//
// FileWriterImpl holds the descriptor and the tracked position and does the
// blocking work; FileWriterAsyncImpl, the only form the factory makes, runs
// its steps on the looper: the open step opens (or adopts) the file; write
// and truncate steps append to one queue in call order; the pump takes a
// truncation or a batch of up to four buffers from its front, so a
// truncation never overtakes a buffer handed over before it and is never
// overtaken by one handed over after it. One write is in flight at most; its
// request holds the implementation, the batch stays in it until the
// completion. The descriptor is never closed under a write in flight.
//
// Thread safety: the public operations from any thread; the steps,
// completions and blocking operations on the looper's thread. The flags are
// atomic; delegate and owner live in the callback slot under its recursive
// mutex; queue, batch, position and descriptor belong to the looper thread.

#include <uv.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "common/include/mutex.h"
#include "common/include/spin_locked_shared_ptr.h"
#include "common/include/support_weak_shared_from_this.h"
#include "common/include/thread_annotations.h"
#include "common/trace/owning_thread_checker.h"
#include "core/file/file_job.h"
#include "core/file/file_writer.h"

namespace base::file {

class FileWriterImpl : public base::support_weak_shared_from_this<FileWriterImpl> {
 public:
  explicit FileWriterImpl(std::shared_ptr<FileWriter::Request> request);
  virtual ~FileWriterImpl();
  FileWriterImpl(const FileWriterImpl&) = delete;
  FileWriterImpl& operator=(const FileWriterImpl&) = delete;

  // Blocking, on the calling thread. Open opens path unless a descriptor is
  // set and answers whether one is.
  virtual bool Open();
  // All buffers in one vectored write at the position; the bytes written or
  // -1.
  virtual int64_t Write(std::shared_ptr<FileWriter::BufferList> buffers);
  // Closes the descriptor and forgets it whatever close answers (the number
  // is released either way); answers whether close succeeded.
  virtual bool Close(bool now);
  // ftruncate; 0 or libuv's negative code.
  virtual int32_t Truncate(int64_t size);

  int64_t position() const { return position_; }
  int32_t descriptor() const { return descriptor_; }

 protected:
  bool AppendMode() const { return request_->offset == -1; }
  // Where a write goes: the tracked position, or -1 (the descriptor's own
  // position, the end in append mode).
  int64_t WritePosition() const { return AppendMode() ? -1 : position_; }

  int64_t position_;
  int32_t descriptor_;
  std::shared_ptr<FileWriter::Request> request_;
};

class FileWriterAsyncImpl : public FileWriterImpl {
 public:
  FileWriterAsyncImpl(std::shared_ptr<FileWriter::Request> request,
                      std::shared_ptr<base::threading::Looper> looper,
                      FileWriter::Delegate* delegate);
  ~FileWriterAsyncImpl() override;

  void SetOwner(FileWriter* owner) { callback_.SetOwner(owner); }

  // Queued forms; they only post.
  bool Open() override;
  int64_t Write(std::shared_ptr<FileWriter::BufferList> buffers) override;
  bool Close(bool now) override;
  int32_t Truncate(int64_t size) override;

 private:
  // One entry of the queue: a buffer, or (buffer null) a truncation.
  struct Pending {
    std::unique_ptr<FileWriter::Buffer> buffer;
    int64_t truncate_size = 0;
  };

  std::shared_ptr<FileWriterAsyncImpl> self() {
    return std::static_pointer_cast<FileWriterAsyncImpl>(shared_from_this());
  }
  std::weak_ptr<FileWriterAsyncImpl> weak_self() { return self(); }
  bool Accepting() const { return valid_.load() && !closing_.load() && !failed_.load(); }
  // While the writer accepts calls, posts the step of `call` to the looper
  // (it runs if the writer is still alive then); whether it was posted.
  using Step = std::function<void(FileWriterAsyncImpl&)>;
  bool AcceptAndPost(const char* call, Step step);

  void OpenStep();
  void WriteStep(std::shared_ptr<FileWriter::BufferList> buffers);
  void TruncateStep(int64_t size);
  void DrainedCloseStep();
  void ImmediateCloseStep();
  // Runs the truncations at the front of the queue, then submits the next
  // batch, or finishes a drained close once nothing is left.
  void Pump() HB_REQUIRES(looper_thread_);
  void SubmitBatch() HB_REQUIRES(looper_thread_);
  void OnWriteDone(uv_fs_t* request);
  // Puts what a short write left of the batch back at the queue's front.
  void RequeueUnwritten(int64_t written) HB_REQUIRES(looper_thread_);
  void CloseAndNotify(int64_t value) HB_REQUIRES(looper_thread_);
  // A step that finds the writer closed or failed drops its work.
  bool RefuseStep(const char* what);

  std::atomic<bool> idle_{true};
  std::atomic<bool> valid_{true};
  std::atomic<bool> closing_{false};   // set by Close(false); refuses later calls
  std::atomic<bool> failed_{false};    // OnFileClosed(negative) delivered
  std::atomic<bool> finished_{false};  // OnFileClosed delivered
  internal::CallbackSlot<FileWriter, FileWriter::Delegate*> callback_;
  std::shared_ptr<base::threading::Looper> looper_;
  // Held while a call is accepted and its step posted, so steps run in the
  // order the calls were accepted.
  Mutex call_mutex_;
  OwningThreadChecker looper_thread_;
  bool drain_requested_ HB_GUARDED_BY(looper_thread_) = false;  // the drained-close step has run
  std::deque<Pending> queue_ HB_GUARDED_BY(looper_thread_);
  FileWriter::BufferList batch_ HB_GUARDED_BY(looper_thread_);  // the write in flight
  int64_t batch_bytes_ HB_GUARDED_BY(looper_thread_) = 0;
};

class FileWriterWrapper : public FileWriter {
 public:
  explicit FileWriterWrapper(std::shared_ptr<FileWriterAsyncImpl> impl) : impl_(std::move(impl)) {}
  ~FileWriterWrapper() override;

  bool Open() override;
  int32_t Write(std::unique_ptr<BufferList> buffers) override;
  int32_t Write(std::unique_ptr<Buffer> buffer) override;
  bool Close(bool now) override;
  int32_t Truncate(int64_t size) override;

 private:
  base::SpinLockedSharedPtr<FileWriterAsyncImpl> impl_;
};

}  // namespace base::file

#endif  // CORE_FILE_FILE_WRITER_IMPL_H_
