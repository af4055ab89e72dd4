/*
 * Carries wrapper calls to one file on a looper thread: each call is checked against the state
 * flags and posted as a step, and the step changes the file or the queue there. Every change to
 * the queue and every finished write leads back to Pump, which picks the next piece of work, so
 * writing goes on without further calls. Results leave through the callback slot, and
 * CloseAndNotify is the one place that reports the end. Open has to come before the first Write or
 * Truncate, since no other step sets the descriptor.
 */
#include "core/file/file_writer_impl.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/log/logging.h"
#include "common/utils/file_util.h"

namespace base::file {
namespace {

// At most this many buffers go out in one vectored write.
constexpr size_t kMaxBatch = 4;

// The result borrows the vector's bytes, so the vector must be neither resized nor freed while a
// write uses it. Moving the unique_ptr that owns it is harmless, as the bytes stay where they are.
uv_buf_t BufferOf(FileWriter::Buffer& buffer) {
  uv_buf_t result;
  result.base = reinterpret_cast<char*>(buffer.data());
  result.len = buffer.size();
  return result;
}

// An empty list gives false, which is why emptiness is tested separately where it matters.
bool HasNullBuffer(const FileWriter::BufferList& buffers) {
  return std::any_of(buffers.begin(), buffers.end(), [](const auto& b) { return !b; });
}

}  // namespace

// ---- FileWriterImpl: the blocking operations ----

FileWriterImpl::FileWriterImpl(std::shared_ptr<FileWriter::Request> request)
    : position_(request->offset), descriptor_(request->fd), request_(std::move(request)) {}

FileWriterImpl::~FileWriterImpl() {
  // Close resets the descriptor to -1, so a number found here has not been closed yet and cannot
  // be closed twice.
  if (descriptor_ >= 0) {
    HB_LOG_FAULT << "descriptor_ = " << descriptor_;
    // A close task dropped by a quitting looper must not leave the file (and
    // its lock) open.
    util::file::CloseFile(descriptor_);
  }
}

bool FileWriterImpl::Open() {
  // An adopted descriptor is kept as it is: path, filemap, exclusive and the append flag play no
  // part for it. After a failed open the field holds the negative code.
  if (descriptor_ == -1) {
    int flags = UV_FS_O_RDWR | UV_FS_O_CREAT;
    if (request_->filemap) flags |= UV_FS_O_FILEMAP;
    if (request_->exclusive) flags |= util::file::kFsOpenExclusiveLock;
    if (AppendMode()) flags |= UV_FS_O_APPEND;
    descriptor_ = util::file::OpenFile(request_->path, flags, 0600);
    if (descriptor_ < 0) {
      HB_LOG_ERROR << "open error:" << internal::UvErrorName(descriptor_);
    }
  }
  return descriptor_ >= 0;
}

int64_t FileWriterImpl::Write(std::shared_ptr<FileWriter::BufferList> buffers) {
  if (!buffers || buffers->empty() || HasNullBuffer(*buffers)) return -1;
  std::vector<uv_buf_t> parts;
  for (auto& buffer : *buffers) parts.push_back(BufferOf(*buffer));
  uv_fs_t request{};
  // Without a callback libuv does the write before returning, so the parts and buffers need to
  // live only for this call.
  uv_fs_write(nullptr, &request, descriptor_, parts.data(), static_cast<unsigned int>(parts.size()),
              WritePosition(), nullptr);
  const int64_t result = request.result;  // not the int return: writes may pass 2 GiB
  uv_fs_req_cleanup(&request);
  if (result < 0) {
    HB_LOG_ERROR << "write error:" << internal::UvErrorName(static_cast<int>(result));
    return -1;
  }
  // In append mode the position starts at -1, and max keeps that marker out of the sum: a first
  // write of 10 bytes gives 10, not 9.
  position_ = std::max<int64_t>(position_, 0) + result;
  return result;
}

bool FileWriterImpl::Close(bool /*now*/) {
  const int result = util::file::CloseFile(descriptor_);
  // Linux releases the number even when close reports an error; keeping it
  // could close or write an unrelated file that reuses it.
  descriptor_ = -1;
  // An immediate close can follow a drained one that already reset the descriptor to -1; an answer
  // of -1 is not logged.
  if (result < 0 && result != -1) {
    HB_LOG_ERROR << "close error:" << internal::UvErrorName(result);
  }
  return result >= 0;
}

// Leaves position_ alone; Pump adjusts it after a successful cut.
int32_t FileWriterImpl::Truncate(int64_t size) {
  const int result = util::file::TruncateFile(descriptor_, size);
  if (result < 0) {
    HB_LOG_ERROR << "write error:" << internal::UvErrorText(result);
  }
  return result;
}

// ---- FileWriterAsyncImpl: calls (any thread) ----

FileWriterAsyncImpl::FileWriterAsyncImpl(std::shared_ptr<FileWriter::Request> request,
                                         std::shared_ptr<base::threading::Looper> looper,
                                         FileWriter::Delegate* delegate)
    : FileWriterImpl(std::move(request)),
      callback_(nullptr, delegate),
      looper_(std::move(looper)) {}

FileWriterAsyncImpl::~FileWriterAsyncImpl() = default;

bool FileWriterAsyncImpl::AcceptAndPost(const char* call, Step step) {
  // Check and post form one unit. Otherwise a Close(false) on another thread could post its step
  // between the two, and a write already accepted would run after the file was closed.
  MutexLock lock(call_mutex_);
  // Once closing nothing could be written to a file opened again.
  if (!Accepting()) return false;
  if (!internal::RefuseLooperWithoutLoop(looper_.get(), call)) return false;
  // The step holds the writer weakly, so calls still waiting do not keep a released writer alive.
  // A zero from PostRunnable counts as a refusal.
  return looper_->PostRunnable(
             [weak = weak_self(), step = std::move(step)] {
               if (auto self = weak.lock()) step(*self);
             },
             0) != 0;
}

bool FileWriterAsyncImpl::Open() {
  return AcceptAndPost("FileWriter::Open", [](FileWriterAsyncImpl& self) { self.OpenStep(); });
}

int64_t FileWriterAsyncImpl::Write(std::shared_ptr<FileWriter::BufferList> buffers) {
  if (!buffers || HasNullBuffer(*buffers)) {
    HB_LOG_ERROR << "null buffer list or buffer refused";
    return -1;
  }
  // The list is shared because Step is a std::function, whose callable must be copyable, and a
  // list of unique_ptr is not. The 0 returned means accepted; the byte count comes later with
  // OnDataWritten.
  const bool posted = AcceptAndPost(
      "FileWriter::Write",
      [buffers = std::move(buffers)](FileWriterAsyncImpl& self) { self.WriteStep(buffers); });
  return posted ? 0 : -1;
}

int32_t FileWriterAsyncImpl::Truncate(int64_t size) {
  const bool posted = AcceptAndPost("FileWriter::Truncate",
                                    [size](FileWriterAsyncImpl& self) { self.TruncateStep(size); });
  return posted ? 0 : -1;
}

bool FileWriterAsyncImpl::Close(bool now) {
  if (now) {
    // Under the callback lock: no callback is in progress once this returns.
    callback_.Clear();
    // The exchange lets just one caller post the step; later ones get false. It does not look at
    // closing_, so an immediate close can still cut short a drained one.
    if (!valid_.exchange(false)) return false;
    // The step holds a strong reference, because the wrapper's destructor gives up its own right
    // after this call and the descriptor still has to be closed.
    if (looper_) looper_->RunOrPost([self = self()] { self->ImmediateCloseStep(); });
    return true;
  }
  // The same lock as in AcceptAndPost puts closing_ and the close step in order with the other
  // calls. A repeated Close(false) returns true and posts nothing more.
  MutexLock lock(call_mutex_);
  if (!valid_.load()) return false;
  // Writes handed over after this are refused at the call; those accepted
  // before it were posted before the step and are drained by it.
  if (closing_.exchange(true) || !looper_) return true;
  looper_->PostRunnable([self = self()] { self->DrainedCloseStep(); }, 0);
  return true;
}

// ---- Steps and completions (looper thread) ----

bool FileWriterAsyncImpl::RefuseStep(const char* what) {
  if (!valid_.load()) {
    HB_LOG_ERROR << what << " is not valid";
    return true;
  }
  // Acceptance was decided when the call was made, and the state may have changed since: if the
  // open fails with three writes already posted, each of them ends here.
  if (finished_.load()) {
    HB_LOG_ERROR << what << " after the file was closed, dropped";
    return true;
  }
  return false;
}

void FileWriterAsyncImpl::OpenStep() {
  looper_thread_.Check();
  if (!valid_.load() || finished_.load()) return;
  const bool ok = FileWriterImpl::Open();
  // With an explicit offset position_ already holds the request's value. In append mode it is
  // still -1 and takes the file's size, so a file of 100 bytes is reported as opened at 100.
  if (ok && AppendMode()) {
    uv_stat_t status;
    const int result = internal::StatDescriptor(descriptor_, &status);
    if (result < 0) {
      HB_LOG_ERROR << "fstat error:" << internal::UvErrorName(result);
      CloseAndNotify(result);
      return;
    }
    position_ = static_cast<int64_t>(status.st_size);
  }
  if (!ok) {
    CloseAndNotify(-1);
    return;
  }
  callback_.Deliver([this](FileWriter::Delegate* delegate, FileWriter* owner) {
    delegate->OnFileOpened(owner, position_);
  });
}

void FileWriterAsyncImpl::WriteStep(std::shared_ptr<FileWriter::BufferList> buffers) {
  looper_thread_.Check();
  if (RefuseStep("write")) return;
  if (buffers->empty()) {
    HB_LOG_FAULT << "buffer list should not be empty!";
    return;
  }
  for (auto& buffer : *buffers) queue_.push_back(Pending{std::move(buffer)});
  Pump();
}

void FileWriterAsyncImpl::TruncateStep(int64_t size) {
  looper_thread_.Check();
  if (RefuseStep("truncate")) return;
  queue_.push_back(Pending{nullptr, size});
  Pump();
}

void FileWriterAsyncImpl::DrainedCloseStep() {
  looper_thread_.Check();
  if (!valid_.load() || finished_.load()) return;
  // Only a mark: Pump closes the file once the queue is empty and no write is in flight, which may
  // be after several more completions.
  drain_requested_ = true;
  Pump();
}

void FileWriterAsyncImpl::ImmediateCloseStep() {
  looper_thread_.Check();
  queue_.clear();
  // A write in flight still uses the descriptor; its completion closes it.
  if (idle_.load()) FileWriterImpl::Close(true);
}

void FileWriterAsyncImpl::Pump() {
  // Truncations run in place, and only while idle, so the file is never cut under a write in
  // flight. With A, B, truncate, C queued, A and B go out together, their completion brings Pump
  // back, the cut runs, and then C is submitted.
  while (idle_.load() && valid_.load() && !queue_.empty() && !queue_.front().buffer) {
    const int64_t size = queue_.front().truncate_size;
    queue_.pop_front();
    // The tracked position is only ever lowered: from 100, a cut to 40 gives 40 and a size of 200
    // leaves 100. A failed truncation changes nothing and the queue goes on.
    if (FileWriterImpl::Truncate(size) >= 0 && position_ > size) position_ = size;
  }
  if (!idle_.load() || !valid_.load() || finished_.load()) return;
  if (!queue_.empty()) {
    SubmitBatch();
  } else if (drain_requested_) {
    CloseAndNotify(position_);
  }
}

void FileWriterAsyncImpl::SubmitBatch() {
  batch_.clear();
  batch_bytes_ = 0;
  std::vector<uv_buf_t> parts;
  // A truncation at the front ends the batch early. Six buffers in a row go out as four and then
  // two.
  while (batch_.size() < kMaxBatch && !queue_.empty() && queue_.front().buffer) {
    batch_.push_back(std::move(queue_.front().buffer));
    queue_.pop_front();
    parts.push_back(BufferOf(*batch_.back()));
    batch_bytes_ += static_cast<int64_t>(batch_.back()->size());
  }
  const int fd = descriptor_;
  const int64_t position = WritePosition();
  idle_.store(false);
  const int result = internal::QueueFsRequest(
      self(), &FileWriterAsyncImpl::OnWriteDone,
      [&](uv_loop_t* loop, uv_fs_t* request, uv_fs_cb done) {
        // libuv copies the descriptors of the parts; the bytes stay in batch_.
        return uv_fs_write(loop, request, fd, parts.data(), static_cast<unsigned int>(parts.size()),
                           position, done);
      });
  // A batch that could not be queued is settled here: idle_ has to be true again, as a later
  // immediate close leaves the descriptor to a completion while it is false.
  if (result < 0) {
    idle_.store(true);
    batch_.clear();
    HB_LOG_ERROR << "write error:" << internal::UvErrorName(result);
    CloseAndNotify(-1);
  }
}

void FileWriterAsyncImpl::OnWriteDone(uv_fs_t* request) {
  looper_thread_.Check();
  // Set before the callback below, since a Close(true) made inside it may run ImmediateCloseStep,
  // which closes the file only when idle.
  idle_.store(true);
  const int64_t result = request->result;
  if (!valid_.load()) {
    // Closed at once meanwhile: the close waited for this write.
    batch_.clear();
    FileWriterImpl::Close(true);
    return;
  }
  // Zero bytes for a batch that has some is treated as an I/O error, because putting it back would
  // submit the same bytes again without end. A batch of empty buffers may complete with 0.
  if (result < 0 || (result == 0 && batch_bytes_ > 0)) {
    const int code = result < 0 ? static_cast<int>(result) : UV_EIO;
    HB_LOG_ERROR << "write error:" << internal::UvErrorName(code);
    batch_.clear();
    CloseAndNotify(-1);
    return;
  }
  if (position_ < 0) position_ = 0;
  position_ += result;
  if (result < batch_bytes_) {
    HB_LOG_WARNING << "short write: " << result << " of " << batch_bytes_
                   << " bytes, writing the rest again";
    // Must come before batch_ is cleared, as the unwritten bytes live there. position_ has moved
    // by the written part only, so the rest continues where the write stopped.
    RequeueUnwritten(result);
  }
  batch_.clear();
  callback_.Deliver([this, result](FileWriter::Delegate* delegate, FileWriter* owner) {
    delegate->OnDataWritten(owner, result, position_);
  });
  // Closed at once from inside the callback: the file is closed already.
  if (!valid_.load()) return;
  Pump();
}

// With buffers of 10, 20 and 5 bytes and 15 written, the first is dropped, the second loses its
// first 5 bytes and the third stays whole, leaving 15 and 5.
void FileWriterAsyncImpl::RequeueUnwritten(int64_t written) {
  std::deque<Pending> rest;
  for (auto& buffer : batch_) {
    const auto size = static_cast<int64_t>(buffer->size());
    if (written >= size) {
      written -= size;
      continue;
    }
    if (written > 0) {
      buffer->erase(buffer->begin(), buffer->begin() + written);
      written = 0;
    }
    rest.push_back(Pending{std::move(buffer)});
  }
  // Going in ahead of everything queued keeps the byte order, and keeps a waiting truncation
  // behind the data it was meant to follow.
  queue_.insert(queue_.begin(), std::make_move_iterator(rest.begin()),
                std::make_move_iterator(rest.end()));
}

// A negative value is passed on as the failure code; any other only selects success, and position_
// is reported. File and flags are settled before the callback, so the delegate already meets a
// closed writer.
void FileWriterAsyncImpl::CloseAndNotify(int64_t value) {
  FileWriterImpl::Close(false);
  finished_.store(true);
  if (value < 0) {
    // Closed for good: the caller writes no more, and nothing queued is kept.
    failed_.store(true);
    queue_.clear();
  }
  const int64_t result = value >= 0 ? position_ : value;
  callback_.Deliver([result](FileWriter::Delegate* delegate, FileWriter* owner) {
    delegate->OnFileClosed(owner, result);
  });
}

// ---- Wrapper and factory ----

FileWriterWrapper::~FileWriterWrapper() {
  // Clears the callback slot first, because callbacks are given this wrapper as their owner and
  // must not reach it once it is gone.
  Close(true);
  impl_.Take();
}

bool FileWriterWrapper::Open() {
  // The local reference keeps the implementation alive until the call returns.
  auto impl = impl_.Load();
  return impl ? impl->Open() : false;
}

int32_t FileWriterWrapper::Write(std::unique_ptr<BufferList> buffers) {
  auto impl = impl_.Load();
  if (!impl) return -1;
  // The narrowing loses nothing: the queued form returns only 0 or -1.
  return static_cast<int32_t>(impl->Write(std::shared_ptr<BufferList>(std::move(buffers))));
}

int32_t FileWriterWrapper::Write(std::unique_ptr<Buffer> buffer) {
  if (!buffer) {
    HB_LOG_ERROR << "null buffer refused";
    return -1;
  }
  auto list = std::make_unique<BufferList>();
  list->push_back(std::move(buffer));
  return Write(std::move(list));
}

bool FileWriterWrapper::Close(bool now) {
  auto impl = impl_.Load();
  return impl ? impl->Close(now) : false;
}

int32_t FileWriterWrapper::Truncate(int64_t size) {
  auto impl = impl_.Load();
  return impl ? impl->Truncate(size) : -1;
}

std::unique_ptr<FileWriter> CreateFileWriter(std::unique_ptr<FileWriter::Request> request,
                                             std::shared_ptr<base::threading::Looper> looper,
                                             FileWriter::Delegate* delegate) {
  // The FileWriterImpl constructor reads the request's fields, so it needs an object even when the
  // caller passes null.
  if (!request) request = std::make_unique<FileWriter::Request>();
  std::shared_ptr<FileWriterAsyncImpl> impl(new FileWriterAsyncImpl(
      std::shared_ptr<FileWriter::Request>(std::move(request)), std::move(looper), delegate));
  auto wrapper = std::make_unique<FileWriterWrapper>(impl);
  // Done before the caller gets the writer, so no step can be posted while the owner is still
  // null.
  impl->SetOwner(wrapper.get());
  return wrapper;
}

}  // namespace base::file
