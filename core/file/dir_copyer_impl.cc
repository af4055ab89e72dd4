#include "core/file/dir_copyer_impl.h"

#include "common/log/logging.h"
#include "common/utils/file_util.h"
#include "common/utils/uv_fs_sync.h"

namespace base::file {
DirCopyerImpl::DirCopyerImpl(std::unique_ptr<DirCopyer::Request> request,
                             DirCopyer::Delegate* delegate,
                             std::shared_ptr<base::threading::Looper> work_looper,
                             std::shared_ptr<base::threading::Looper> notify_looper)
    : callback_(nullptr, delegate),
      work_looper_(std::move(work_looper)),
      notify_looper_(std::move(notify_looper)),
      request_(std::move(request)) {}

void DirCopyerImpl::Start() {
  if (!running_.load() || !work_looper_) return;
  if (!internal::RefuseLooperWithoutLoop(work_looper_.get(), "DirCopyer::Start")) return;
  if (active_.exchange(true)) {
    HB_LOG_WARNING << "copy already running, Start ignored";
    return;
  }
  std::weak_ptr<DirCopyerImpl> weak = weak_from_this();
  work_looper_->PostRunnable(
      [weak] {
        if (auto self = weak.lock()) self->StartStep();
      },
      0);
}

void DirCopyerImpl::Cancel() {
  if (!running_.exchange(false)) return;
  callback_.Clear();
  if (!work_looper_) return;
  work_looper_->PostRunnable(
      [self = shared_from_this()] {
        self->ResetState();
        self->active_ = false;
      },
      0);
}

void DirCopyerImpl::ResetState() {
  directories_.clear();
  files_.clear();
  current_dir_.clear();
  current_source_.clear();
  current_target_.clear();
  total_ = 0;
  done_ = 0;
}

void DirCopyerImpl::StartStep() {
  if (!running_.load()) return;
  ResetState();
  if (request_->source_dir.empty() || request_->target_dir.empty()) {
    // Nothing can be copied; say so instead of staying silent.
    DirCopyer::Response response;
    response.result_code = 1;
    response.target_dir = request_->target_dir;
    Notify([response](DirCopyer::Delegate& d) { d.OnDirCopyEnd(&response); });
    active_ = false;
    return;
  }
  ScanDirectory(std::string());
}

void DirCopyerImpl::ScanDirectory(const std::string& relative_dir) {
  std::string dir = relative_dir.empty()
                        ? request_->source_dir
                        : util::file::MakeFilePath(request_->source_dir, relative_dir);
  int result = internal::QueueFsRequest(shared_from_this(), &DirCopyerImpl::OnScanDone,
                                        [&dir](uv_loop_t* loop, uv_fs_t* request, uv_fs_cb done) {
                                          return uv_fs_scandir(loop, request, dir.c_str(), 0, done);
                                        });
  if (result < 0) {
    HB_LOG_ERROR << "scan dir[" << dir << "] error:" << internal::UvErrorName(result);
    OnScanEnd();
  }
}

void DirCopyerImpl::OnScanDone(uv_fs_t* request) {
  if (!running_.load()) return;
  bool walked = true;
  if (request->result > 0) {
    internal::ForEachScandirEntry(request, [this, &walked](const uv_dirent_t& entry) {
      walked = OnEntry(entry.name, entry.type);
      return walked;
    });
  }
  if (walked) OnScanEnd();
}

bool DirCopyerImpl::OnEntry(const std::string& name, uv_dirent_type_t reported) {
  if (!running_.load()) return false;
  std::string relative = util::file::MakeFilePath(current_dir_, name);
  std::string source = util::file::MakeFilePath(request_->source_dir, relative);
  uv_dirent_type_t type = util::file::internal::ResolveEntryType(source, reported);
  if (type == UV_DIRENT_DIR) {
    if (request_->recursive) directories_.push_back(relative);
    return true;
  }
  if (type != UV_DIRENT_FILE) return true;  // links and the rest are never copied
  const auto& extensions = request_->extensions;
  if (!extensions.empty() && extensions.count(util::file::GetFileExtName(name)) == 0) return true;
  uint64_t size = 0;
  if (util::file::GetFileLength(source, size) >= 0 && size > 0) files_.push_back(relative);
  return true;
}

void DirCopyerImpl::OnScanEnd() {
  if (!running_.load()) return;
  if (!directories_.empty()) {
    current_dir_ = directories_.front();
    directories_.pop_front();
    ScanDirectory(current_dir_);
    return;
  }
  total_ = static_cast<uint32_t>(files_.size());
  done_ = 0;
  Notify([](DirCopyer::Delegate& d) { d.OnDirCopyBegin(); });
  DoNextCopy();
}

void DirCopyerImpl::DoNextCopy() {
  while (running_.load()) {
    if (files_.empty()) {
      Finish();
      return;
    }
    std::string relative = files_.front();
    files_.pop_front();
    current_source_ = util::file::MakeFilePath(request_->source_dir, relative);
    if (!util::file::IsFileExist(current_source_)) continue;  // vanished: not attempted
    current_target_ = util::file::MakeFilePath(request_->target_dir, relative);
    std::string parent = util::file::GetParentDir(current_target_);
    util::file::EnsureDirExist(parent);
    if (!util::file::IsFileExist(parent)) {
      Finish();
      return;
    }
    int result =
        internal::QueueFsRequest(shared_from_this(), &DirCopyerImpl::OnCopyDone,
                                 [this](uv_loop_t* loop, uv_fs_t* request, uv_fs_cb done) {
                                   return uv_fs_copyfile(loop, request, current_source_.c_str(),
                                                         current_target_.c_str(), 0, done);
                                 });
    if (result == 0) return;  // OnCopyDone goes on
    HB_LOG_ERROR << "copy file [" << current_source_ << "] to [" << current_target_
                 << "]  error:" << internal::UvErrorName(result);
    if (!running_.load()) return;
    ++done_;
    std::string source = current_source_, target = current_target_;
    uint32_t total = total_, done = done_;
    Notify(
        [=](DirCopyer::Delegate& d) { d.OnDirCopyProgress(source, target, total, done, false); });
  }
}

void DirCopyerImpl::OnCopyDone(uv_fs_t* request) { AfterCopy(request->result >= 0); }

void DirCopyerImpl::AfterCopy(bool ok) {
  if (!running_.load()) return;
  ++done_;
  std::string source = current_source_, target = current_target_;
  uint32_t total = total_, done = done_;
  Notify([=](DirCopyer::Delegate& d) { d.OnDirCopyProgress(source, target, total, done, ok); });
  DoNextCopy();
}

void DirCopyerImpl::Finish() {
  DirCopyer::Response response;
  response.result_code = done_ != total_ ? 1 : 0;
  response.total_count = total_;
  response.done_count = done_;
  response.target_dir = request_->target_dir;
  Notify([response](DirCopyer::Delegate& d) { d.OnDirCopyEnd(&response); });
  active_ = false;
}

// Calls go through the callback slot, under its lock, so none starts after a
// Cancel has returned; with a notify looper they carry copies of their data.
void DirCopyerImpl::Notify(std::function<void(DirCopyer::Delegate&)> call) {
  if (!running_.load()) return;
  auto deliver = [](DirCopyerImpl& self, const std::function<void(DirCopyer::Delegate&)>& fn) {
    self.callback_.Deliver([&fn](DirCopyer::Delegate* delegate, DirCopyer*) {
      if (delegate != nullptr) fn(*delegate);
    });
  };
  if (!notify_looper_) {
    deliver(*this, call);
    return;
  }
  std::weak_ptr<DirCopyerImpl> weak = weak_from_this();
  notify_looper_->RunOrPost([weak, call = std::move(call), deliver] {
    if (auto self = weak.lock()) deliver(*self, call);
  });
}

DirCopyerWrapper::~DirCopyerWrapper() {
  Cancel();
  impl_.Take();
}

void DirCopyerWrapper::Start() {
  if (auto impl = impl_.Load()) impl->Start();
}

void DirCopyerWrapper::Cancel() {
  if (auto impl = impl_.Load()) impl->Cancel();
}

std::unique_ptr<DirCopyer> CreateDirCopyer(std::unique_ptr<DirCopyer::Request> request,
                                           DirCopyer::Delegate* delegate,
                                           std::shared_ptr<base::threading::Looper> work_looper,
                                           std::shared_ptr<base::threading::Looper> notify_looper) {
  if (!request) request = std::make_unique<DirCopyer::Request>();
  auto impl = std::make_shared<DirCopyerImpl>(std::move(request), delegate, std::move(work_looper),
                                              std::move(notify_looper));
  return std::make_unique<DirCopyerWrapper>(std::move(impl));
}

}  // namespace base::file
