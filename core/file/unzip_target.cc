#include "core/file/unzip_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>

#include "common/utils/file_util.h"
#include "platform/file_descriptor.h"

namespace base::file::internal {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int LastError() { return uv_translate_sys_error(errno); }

int OpenDirNoFollow(int parent_fd, const std::string& name) {
  int fd;
  do {
    fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd >= 0 ? fd : LastError();
}

// One level: open, or create and open. A name made meanwhile by someone
// else is opened as found, still without following it.
int OpenOrMakeDir(int parent_fd, const std::string& name) {
  int fd = OpenDirNoFollow(parent_fd, name);
  if (fd != UV_ENOENT) return fd;
  if (mkdirat(parent_fd, name.c_str(), 0700) != 0 && errno != EEXIST) return LastError();
  return OpenDirNoFollow(parent_fd, name);
}

}  // namespace

bool ParseEntryName(const std::string& name, EntryTarget* target) {
  if (name.empty() || IsSeparator(name[0])) return false;
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') return false;
  EntryTarget parsed;
  parsed.directory = IsSeparator(name.back());
  std::vector<std::string> parts;
  std::string last;
  size_t begin = 0;
  while (begin <= name.size()) {
    size_t end = begin;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    last = name.substr(begin, end - begin);
    if (last == "..") return false;
    if (!last.empty() && last != ".") parts.push_back(last);
    begin = end + 1;
  }
  if (!parsed.directory) {
    // "a/." names no file.
    if (parts.empty() || last != parts.back()) return false;
    parsed.file = std::move(parts.back());
    parts.pop_back();
  }
  parsed.dirs = std::move(parts);
  *target = std::move(parsed);
  return true;
}

int OpenDestinationDir(const std::string& dir) {
  const std::string path = dir.empty() ? std::string(".") : dir;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) return fd;
  if (errno != ENOENT) return LastError();
  util::file::EnsureDirExist(path);
  fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 ? fd : LastError();
}

int OpenDirsBelow(int root_fd, const std::vector<std::string>& dirs) {
  int current = fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
  if (current < 0) return LastError();
  for (const std::string& dir : dirs) {
    int next = OpenOrMakeDir(current, dir);
    close(current);
    if (next < 0) return next;
    current = next;
  }
  return current;
}

int OpenEntryFile(int dir_fd, const std::string& name, bool overwrite) {
  const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (overwrite ? 0 : O_EXCL);
  int fd;
  do {
    fd = openat(dir_fd, name.c_str(), flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return LastError();
  int result = 0;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    result = LastError();
  } else if (!S_ISREG(status.st_mode)) {
    result = UV_EINVAL;
  } else {
    result = platform::LockExclusive(fd);
    if (result == 0 && ftruncate(fd, 0) != 0) {
      result = LastError();
    }
  }
  if (result == 0) return fd;
  close(fd);
  return result;
}

int RemoveEntryFile(int dir_fd, const std::string& name) {
  return unlinkat(dir_fd, name.c_str(), 0) == 0 ? 0 : LastError();
}

void CloseDescriptor(int& fd) {
  if (fd < 0) return;
  close(fd);
  fd = -1;
}

}  // namespace base::file::internal
