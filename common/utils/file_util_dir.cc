// Directory creation, walks and removal. Walks never follow symbolic links:
// a link is an entry like a file, and removing it leaves its target alone.

#include <sys/stat.h>

#include <vector>

#include "common/utils/file_util.h"
#include "common/utils/uv_fs_sync.h"

namespace util::file {
namespace {

using internal::LStatPath;
using internal::RunFs;
using internal::StatPath;

struct DirEntry {
  std::string name;
  uv_dirent_type_t type;
};

// An open directory read one entry at a time; libuv leaves out "." and "..".
class DirReader {
 public:
  explicit DirReader(const std::string& dir) {
    uv_fs_t request{};
    if (uv_fs_opendir(nullptr, &request, dir.c_str(), nullptr) >= 0) {
      dir_ = static_cast<uv_dir_t*>(request.ptr);
      dir_->dirents = &entry_;
      dir_->nentries = 1;
    }
    uv_fs_req_cleanup(&request);
  }
  ~DirReader() {
    if (dir_ == nullptr) return;
    RunFs([this](uv_fs_t* r) { return uv_fs_closedir(nullptr, r, dir_, nullptr); });
  }
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;

  bool ok() const { return dir_ != nullptr; }

  // False at the end of the directory or on a read error.
  bool Next(DirEntry& entry) {
    uv_fs_t request{};
    int count = uv_fs_readdir(nullptr, &request, dir_, nullptr);
    if (count > 0) entry = DirEntry{entry_.name, entry_.type};
    uv_fs_req_cleanup(&request);  // frees the entry's name
    return count > 0;
  }

 private:
  uv_dir_t* dir_ = nullptr;
  uv_dirent_t entry_{};
};

// lstat of "link/" resolves the link, so trailing slashes go first.
bool IsSymbolicLink(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  uv_stat_t status;
  return LStatPath(path, &status) >= 0 && S_ISLNK(status.st_mode);
}

std::vector<DirEntry> ReadAllEntries(DirReader& reader) {
  std::vector<DirEntry> entries;
  DirEntry entry;
  while (reader.Next(entry)) entries.push_back(entry);
  return entries;
}

// Asks the callback, when there is one; false when it cleared go_on.
bool GoOn(const EnumDirCallback& callback, const std::string& path, uv_dirent_type_t type) {
  if (!callback) return true;
  bool go_on = true;
  callback(path, type == UV_DIRENT_FILE, go_on);
  return go_on;
}

}  // namespace

bool MakeDir(const std::string& path) {
  return RunFs([&](uv_fs_t* r) { return uv_fs_mkdir(nullptr, r, path.c_str(), 0700, nullptr); }) >=
         0;
}

void EnsureDirExist(const std::string& path) {
  std::string parent = GetParentDir(path);
  if (parent.empty()) return;
  uv_stat_t status;
  if (StatPath(parent, &status) < 0) EnsureDirExist(parent);
  MakeDir(path);
}

int RemoveEmptyDir(const std::string& path) {
  return RunFs([&](uv_fs_t* r) { return uv_fs_rmdir(nullptr, r, path.c_str(), nullptr); });
}

void EnumDir(const std::string& dir, EnumDirCallback callback) {
  if (IsSymbolicLink(dir)) return;
  DirReader reader(dir);
  if (!reader.ok() || !callback) return;
  DirEntry entry;
  while (reader.Next(entry)) {
    std::string path = MakeFilePath(dir, entry.name);
    if (!GoOn(callback, path, internal::ResolveEntryType(path, entry.type))) break;
  }
}

void RemoveDir(const std::string& dir, EnumDirCallback callback) {
  if (IsSymbolicLink(dir)) return;
  std::vector<DirEntry> entries;
  {
    // Read the whole level before removing anything: deleting while a
    // directory stream is open may make it skip entries.
    DirReader reader(dir);
    if (!reader.ok()) return;
    entries = ReadAllEntries(reader);
  }
  for (const DirEntry& entry : entries) {
    uv_dirent_type_t type = internal::ResolveEntryType(MakeFilePath(dir, entry.name), entry.type);
    bool is_dir = type == UV_DIRENT_DIR;
    std::string path = is_dir ? MakeChildDirPath(dir, entry.name) : MakeFilePath(dir, entry.name);
    if (!GoOn(callback, path, type)) break;
    if (is_dir) {
      RemoveDir(path, callback);
    } else {
      RemoveFile(path);
    }
  }
  RemoveEmptyDir(dir);
}

}  // namespace util::file
