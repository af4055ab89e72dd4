#include "core/file/dir_cleaner_impl.h"

#include <uv.h>

#include <algorithm>
#include <tuple>

#include "common/log/logging.h"
#include "common/utils/file_util.h"
#include "common/utils/uv_fs_sync.h"

namespace base::file {
namespace {

using internal::UvErrorText;

struct SizeRecord {
  std::string name;
  uint64_t size;
  int64_t mtime_ms;
};

// The entry's own status (a link's, not its target's), blocking on the
// looper thread; 0 or libuv's negative code.
int StatEntry(const std::string& path, uint64_t& size, int64_t& mtime_ms) {
  uv_stat_t status;
  int result = util::file::internal::LStatPath(path, &status);
  if (result < 0) return result;
  size = status.st_size;
  mtime_ms = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
  return 0;
}

}  // namespace

DirCleanerImpl::DirCleanerImpl(std::unique_ptr<DirCleaner::Request> request,
                               DirCleaner::Delegate* delegate,
                               std::shared_ptr<base::threading::Looper> looper)
    : request_(std::move(request)), callback_(nullptr, delegate), looper_(std::move(looper)) {}

void DirCleanerImpl::Start() {
  if (!running_.load() || !looper_) return;
  if (!internal::RefuseLooperWithoutLoop(looper_.get(), "DirCleaner::Start")) return;
  std::weak_ptr<DirCleanerImpl> weak = weak_from_this();
  looper_->PostRunnable(
      [weak] {
        if (auto self = weak.lock()) self->StartStep();
      },
      0);
}

void DirCleanerImpl::Stop() {
  if (!running_.exchange(false)) return;
  callback_.Clear();
}

void DirCleanerImpl::StartStep() {
  if (!running_.load()) return;
  candidates_.clear();
  std::weak_ptr<DirCleanerImpl> weak = weak_from_this();
  // Replacing the finder stops a listing still running.
  finder_ = CreateFileFinder(looper_, [weak](FileFinder*, const char* name, int32_t kind) {
    auto self = weak.lock();
    return self ? self->OnEntry(name, kind) : false;
  });
  finder_->Search(request_->clean_dir);
}

bool DirCleanerImpl::OnEntry(const char* name, int32_t kind) {
  if (!running_.load()) return false;
  if (name == nullptr || name[0] == '\0') {
    if (kind < 0) {
      // A failed listing is not an empty directory: say so, delete nothing.
      HB_LOG_ERROR << "list dir[" << request_->clean_dir << "] error:" << UvErrorText(kind);
      Finish({}, {});
    } else {
      DoClean();
    }
    return true;
  }
  return callback_.Deliver([&](DirCleaner::Delegate* delegate, DirCleaner* owner) {
    if (delegate == nullptr) return;
    int32_t action = DirCleaner::kCount;
    delegate->OnFileFound(owner, name, kind, &action);
    candidates_.push_back({kind, action, name});
  });
}

void DirCleanerImpl::DoClean() {
  std::vector<std::string> removed, failed;
  std::vector<SizeRecord> sizes;
  uint64_t total = 0;
  for (const Candidate& candidate : candidates_) {
    std::string path = util::file::MakeFilePath(request_->clean_dir, candidate.name);
    if (candidate.action == DirCleaner::kDelete) {
      int result = util::file::RemoveFile(path);
      if (result == 0) {
        removed.push_back(candidate.name);
      } else {
        failed.push_back(candidate.name);
        HB_LOG_ERROR << "remove file[" << path << "] error:" << UvErrorText(result);
      }
    } else if (candidate.action == DirCleaner::kCount) {
      SizeRecord record{candidate.name, 0, 0};
      int result = StatEntry(path, record.size, record.mtime_ms);
      if (result == 0) {
        total += record.size;
        sizes.push_back(std::move(record));
      } else {
        failed.push_back(candidate.name);
        HB_LOG_ERROR << "get file[" << path << "] stat error:" << UvErrorText(result);
      }
    }
    if (!running_.load()) return;
  }

  const uint64_t budget = static_cast<uint64_t>(request_->max_total_size);
  if (total > budget && !sizes.empty()) {
    std::sort(sizes.begin(), sizes.end(), [](const SizeRecord& a, const SizeRecord& b) {
      return std::make_tuple(static_cast<uint64_t>(a.mtime_ms), a.size, a.name) <
             std::make_tuple(static_cast<uint64_t>(b.mtime_ms), b.size, b.name);
    });
    for (const SizeRecord& record : sizes) {
      std::string path = util::file::MakeFilePath(request_->clean_dir, record.name);
      int result = util::file::RemoveFile(path);
      if (result == 0) {
        removed.push_back(record.name);
        total -= record.size;
      } else {
        failed.push_back(record.name);
        HB_LOG_ERROR << "remove file[" << path << "] error:" << UvErrorText(result);
      }
      if (total <= budget) break;
      if (!running_.load()) return;
    }
  }
  Finish(std::move(removed), std::move(failed));
}

void DirCleanerImpl::Finish(std::vector<std::string> removed, std::vector<std::string> failed) {
  callback_.Deliver([&](DirCleaner::Delegate* delegate, DirCleaner* owner) {
    if (delegate != nullptr)
      delegate->OnCleanFinished(owner, std::move(removed), std::move(failed));
  });
}

DirCleanerWrapper::~DirCleanerWrapper() {
  Stop();
  impl_.Take();
}

void DirCleanerWrapper::Start() {
  if (auto impl = impl_.Load()) impl->Start();
}

void DirCleanerWrapper::Stop() {
  if (auto impl = impl_.Load()) impl->Stop();
}

std::unique_ptr<DirCleaner> CreateDirCleaner(std::unique_ptr<DirCleaner::Request> request,
                                             DirCleaner::Delegate* delegate,
                                             std::shared_ptr<base::threading::Looper> looper) {
  if (!request) request = std::make_unique<DirCleaner::Request>();
  auto impl = std::make_shared<DirCleanerImpl>(std::move(request), delegate, std::move(looper));
  auto wrapper = std::make_unique<DirCleanerWrapper>(impl);
  impl->SetOwner(wrapper.get());
  return wrapper;
}

}  // namespace base::file
