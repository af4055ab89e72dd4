#include "core/file/file_finder_impl.h"

#include <utility>

#include "common/log/logging.h"
#include "common/utils/file_util.h"
#include "common/utils/uv_fs_sync.h"

namespace base::file {

FileFinderImpl::FileFinderImpl(std::shared_ptr<base::threading::Looper> looper,
                               FileFinder::Callback callback)
    : callback_(nullptr, std::move(callback)), looper_(std::move(looper)) {}

void FileFinderImpl::Search(const std::string& directory) {
  if (!running_.load()) return;
  if (!internal::RefuseLooperWithoutLoop(looper_.get(), "FileFinder::Search")) return;
  looper_->PostRunnable(
      [weak = weak_from_this(), directory] {
        if (auto self = weak.lock()) self->DoSearch(directory);
      },
      0);
}

void FileFinderImpl::Stop() {
  running_.store(false);
  callback_.Clear();
}

int32_t FileFinderImpl::EntryKind(const std::string& directory, const char* name,
                                  uv_dirent_type_t type) {
  // Only an unknown type costs an lstat (file systems that keep no type).
  std::string path = type == UV_DIRENT_UNKNOWN ? util::file::MakeFilePath(directory, name) : "";
  switch (util::file::internal::ResolveEntryType(path, type)) {
    case UV_DIRENT_FILE:
      return FileFinder::kFile;
    case UV_DIRENT_DIR:
      return FileFinder::kDirectory;
    case UV_DIRENT_LINK:
      return FileFinder::kLink;
    default:
      return FileFinder::kOther;
  }
}

void FileFinderImpl::DoSearch(const std::string& directory) {
  if (!running_.load()) return;
  const int result =
      internal::QueueFsRequest(shared_from_this(), &FileFinderImpl::OnScandirDone,
                               [&](uv_loop_t* loop, uv_fs_t* request, uv_fs_cb done) {
                                 return uv_fs_scandir(loop, request, directory.c_str(), 0, done);
                               });
  if (result < 0) {
    HB_LOG_ERROR << "Search dir[" << directory << "] error:" << internal::UvErrorName(result);
    DeliverEnd(result);
  }
}

void FileFinderImpl::OnScandirDone(uv_fs_t* request) {
  const auto result = static_cast<int>(request->result);
  if (result > 0) {
    const std::string directory = request->path != nullptr ? request->path : "";
    internal::ForEachScandirEntry(request, [this, &directory](const uv_dirent_t& entry) {
      return EntryStep(directory, entry.name, entry.type);
    });
  }
  // A failed listing is told apart from an empty directory by its code.
  DeliverEnd(result < 0 ? result : 0);
}

bool FileFinderImpl::EntryStep(const std::string& directory, const char* name,
                               uv_dirent_type_t type) {
  if (!running_.load()) return false;
  const int32_t kind = EntryKind(directory, name, type);
  bool go_on = false;
  callback_.Deliver([&](FileFinder::Callback& callback, FileFinder* owner) {
    go_on = callback(owner, name, kind);
  });
  return go_on;
}

void FileFinderImpl::DeliverEnd(int32_t kind) {
  if (!running_.load()) return;
  callback_.Deliver(
      [kind](FileFinder::Callback& callback, FileFinder* owner) { callback(owner, "", kind); });
}

FileFinderWrapper::~FileFinderWrapper() { Stop(); }

void FileFinderWrapper::Search(const std::string& directory) {
  if (auto impl = impl_.Load()) impl->Search(directory);
}

void FileFinderWrapper::Stop() {
  // Out of the slot first, so every later Search on this wrapper does nothing.
  if (auto impl = impl_.Take()) impl->Stop();
}

std::unique_ptr<FileFinder> CreateFileFinder(std::shared_ptr<base::threading::Looper> looper,
                                             FileFinder::Callback callback) {
  std::shared_ptr<FileFinderImpl> impl(new FileFinderImpl(std::move(looper), std::move(callback)));
  auto wrapper = std::make_unique<FileFinderWrapper>(impl);
  impl->SetOwner(wrapper.get());
  return wrapper;
}

}  // namespace base::file
