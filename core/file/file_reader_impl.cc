#include "core/file/file_reader_impl.h"

#include <algorithm>
#include <new>
#include <utility>

#include "common/log/logging.h"
#include "common/utils/file_util.h"

namespace base::file {
namespace {

// The most one read(2) moves on Linux; a larger chunk_size could never fill.
constexpr uint64_t kMaxReadLength = 0x7ffff000;

}  // namespace

FileReaderImpl::FileReaderImpl(std::unique_ptr<FileReader::Request> request,
                               std::shared_ptr<base::threading::Looper> looper,
                               FileReader::Delegate* delegate)
    : callback_(nullptr, delegate), looper_(std::move(looper)), request_(std::move(request)) {}

FileReaderImpl::~FileReaderImpl() {
  if (file_handle_ >= 0) {
    HB_LOG_FAULT << "file_handle_ = " << file_handle_;
    // A close task dropped by a quitting looper must not leave the file (and
    // its lock) open.
    util::file::CloseFile(file_handle_);
  }
}

void FileReaderImpl::Start() {
  if (!internal::RefuseLooperWithoutLoop(looper_.get(), "FileReader::Start")) return;
  if (started_.exchange(true)) {
    HB_LOG_ERROR << "Start called again, ignored: " << request_->path;
    return;
  }
  looper_->PostRunnable([self = shared_from_this()] { self->StartStep(); }, 0);
}

void FileReaderImpl::Read() {
  if (!running_.load()) return;
  if (!internal::RefuseLooperWithoutLoop(looper_.get(), "FileReader::Read")) return;
  looper_->PostRunnable([self = shared_from_this()] { self->ReadStep(); }, 0);
}

void FileReaderImpl::Close() {
  callback_.Clear();
  if (!running_.exchange(false) || !looper_) return;
  looper_->RunOrPost([self = shared_from_this()] {
    // A read in flight still uses the descriptor; its completion closes it.
    self->looper_thread_.Check();
    if (!self->read_in_flight_) self->CloseFile();
  });
}

void FileReaderImpl::StartStep() {
  if (!running_.load()) return;
  if (request_->chunk_size == 0) {
    HandleError(UV_EINVAL);
    return;
  }
  int flags = UV_FS_O_RDONLY | (request_->exclusive ? util::file::kFsOpenExclusiveLock : 0);
  int fd = util::file::OpenFile(request_->path, flags, 0600);
  if (fd < 0) {
    HandleError(fd);
    return;
  }
  file_handle_ = fd;
  uv_stat_t status;
  int result = internal::StatDescriptor(fd, &status);
  if (result < 0) {
    HandleError(result);
    return;
  }
  size_ = status.st_size;
  callback_.Deliver([this](FileReader::Delegate* delegate, FileReader* owner) {
    delegate->OnReadStart(owner, size_);
  });
  if (request_->auto_continue) ReadStep();
}

void FileReaderImpl::ReadStep() {
  looper_thread_.Check();
  if (!running_.load()) return;
  if (read_in_flight_) {
    HB_LOG_ERROR << "Read while a read is in flight, ignored: " << request_->path;
    return;
  }
  if (ended_) return;
  if (size_ > offset_) {
    if (buffer_.empty()) {
      try {
        buffer_.resize(std::min(request_->chunk_size, kMaxReadLength));
      } catch (const std::bad_alloc&) {
        HandleError(UV_ENOMEM);
        return;
      }
    }
    uint64_t length = std::min<uint64_t>(size_ - offset_, buffer_.size());
    uv_buf_t chunk =
        uv_buf_init(reinterpret_cast<char*>(buffer_.data()), static_cast<unsigned int>(length));
    const int fd = file_handle_;
    const int64_t position = static_cast<int64_t>(offset_);
    read_in_flight_ = true;
    int result =
        internal::QueueFsRequest(shared_from_this(), &FileReaderImpl::OnReadDone,
                                 [&](uv_loop_t* loop, uv_fs_t* request, uv_fs_cb done) {
                                   return uv_fs_read(loop, request, fd, &chunk, 1, position, done);
                                 });
    if (result < 0) {
      read_in_flight_ = false;
      HandleError(result);
    }
  } else if (file_handle_ >= 0) {
    // Only an empty file is still open with nothing left to read.
    EndStep();
  } else if (size_ == 0) {
    HandleError(UV_ENOENT);
  }
}

void FileReaderImpl::OnReadDone(uv_fs_t* request) {
  looper_thread_.Check();
  read_in_flight_ = false;
  if (!running_.load()) {
    CloseFile();
    return;
  }
  const ssize_t result = request->result;
  if (result < 0) {
    HandleError(static_cast<int>(result));
    return;
  }
  if (result == 0) {
    // The file shrank since it was opened.
    HandleError(UV_EOF);
    return;
  }
  offset_ += static_cast<uint64_t>(result);
  callback_.Deliver([this, result](FileReader::Delegate* delegate, FileReader* owner) {
    delegate->OnReadData(owner, buffer_.data(), static_cast<uint64_t>(result));
  });
  if (offset_ >= size_) {
    EndStep();
  } else if (request_->auto_continue) {
    ReadStep();
  }
}

void FileReaderImpl::EndStep() {
  looper_thread_.Check();
  CloseFile();
  ended_ = true;
  callback_.Deliver(
      [](FileReader::Delegate* delegate, FileReader* owner) { delegate->OnReadEnd(owner, 0, ""); });
}

void FileReaderImpl::HandleError(int code) {
  const std::string message = internal::UvErrorMessage(code);
  HB_LOG_ERROR << "Read file error:" << message << "!" << request_->path;
  CloseFile();
  callback_.Deliver([&message](FileReader::Delegate* delegate, FileReader* owner) {
    delegate->OnReadEnd(owner, 1, message.c_str());
  });
}

void FileReaderImpl::CloseFile() {
  if (file_handle_ < 0) return;
  util::file::CloseFile(file_handle_);
  file_handle_ = -1;
}

FileReaderWrapper::~FileReaderWrapper() {
  Close();
  impl_.Take();
}

void FileReaderWrapper::Start() {
  if (auto impl = impl_.Load()) impl->Start();
}

void FileReaderWrapper::Read() {
  if (auto impl = impl_.Load()) impl->Read();
}

void FileReaderWrapper::Close() {
  if (auto impl = impl_.Load()) impl->Close();
}

std::unique_ptr<FileReader> CreateFileReader(std::unique_ptr<FileReader::Request> request,
                                             std::shared_ptr<base::threading::Looper> looper,
                                             FileReader::Delegate* delegate) {
  if (!request) request = std::make_unique<FileReader::Request>();
  std::shared_ptr<FileReaderImpl> impl(
      new FileReaderImpl(std::move(request), std::move(looper), delegate));
  auto wrapper = std::make_unique<FileReaderWrapper>(impl);
  impl->SetOwner(wrapper.get());
  return wrapper;
}

}  // namespace base::file
