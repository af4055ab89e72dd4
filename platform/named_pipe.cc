#include "platform/named_pipe.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::pipe {
namespace {

constexpr char kDirectoryName[] = "huddle_base_x64";

std::mutex s_test_directory_mutex;
std::string s_test_directory;

std::string PipeDirectory() {
  {
    std::lock_guard<std::mutex> lock(s_test_directory_mutex);
    if (!s_test_directory.empty()) return s_test_directory;
  }
  return DefaultPipeDirectory();
}

bool IsOwnDirectory(const std::string& path, bool private_mode) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return false;
  if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid()) return false;
  return !private_mode || (status.st_mode & 07777) == 0700;
}

// Makes the directory when missing; never changes one that exists.
int EnsurePrivateDirectory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return UV_EACCES;
  return IsOwnDirectory(dir, true) ? 0 : UV_EACCES;
}

bool IsValidName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

int MapInto(const std::string& path, std::string* dir, std::string* mapped) {
  const size_t prefix_length = sizeof(kPipePrefix) - 1;
  if (path.compare(0, prefix_length, kPipePrefix) != 0) return UV_EINVAL;
  std::string name = path.substr(prefix_length);
  if (!IsValidName(name)) return UV_EINVAL;
  *dir = PipeDirectory();
  *mapped = *dir + "/" + name;
  if (mapped->size() > kMaxMappedPathLength) return UV_ENAMETOOLONG;
  return EnsurePrivateDirectory(*dir);
}

// A socket file whose server is gone refuses connections; a live server
// accepts (or, with a full backlog, answers EAGAIN).
bool IsStaleSocket(const std::string& mapped) {
  struct stat status;
  if (lstat(mapped.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, mapped.c_str(), mapped.size() + 1);
  int result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  int error = errno;
  close(fd);
  return result != 0 && error == ECONNREFUSED;
}

int BindReplacingStale(uv_pipe_t* pipe, const std::string& mapped) {
  int result = uv_pipe_bind(pipe, mapped.c_str());
  if (result != UV_EADDRINUSE || !IsStaleSocket(mapped)) return result;
  if (unlink(mapped.c_str()) != 0) return UV_EADDRINUSE;
  return uv_pipe_bind(pipe, mapped.c_str());
}

// Holds flock on a directory while it lives; a failed open or lock holds
// nothing, and binding goes on unguarded only where locking is impossible.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& dir)
      : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~DirectoryLock() {
    if (fd_ >= 0) close(fd_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_;
};

}  // namespace

std::string DefaultPipeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && IsOwnDirectory(runtime, false)) {
    return std::string(runtime) + "/" + kDirectoryName;
  }
  return std::string(P_tmpdir) + "/" + kDirectoryName + "-" + std::to_string(geteuid());
}

int MapPipePath(const std::string& path, std::string* mapped) {
  std::string dir;
  return MapInto(path, &dir, mapped);
}

int ConnectPipe(uv_connect_t* request, uv_pipe_t* pipe, const std::string& path,
                uv_connect_cb callback) {
  std::string mapped;
  int result = MapPipePath(path, &mapped);
  if (result != 0) return result;
  uv_pipe_connect(request, pipe, mapped.c_str(), callback);
  return 0;
}

int BindAndListenPipe(uv_pipe_t* pipe, const std::string& path, int backlog,
                      uv_connection_cb callback) {
  std::string dir;
  std::string mapped;
  int result = MapInto(path, &dir, &mapped);
  if (result != 0) return result;
  // A bound socket refuses connections until it listens, just as a stale
  // one does, so the probe of another binder must not run in between.
  DirectoryLock lock(dir);
  result = BindReplacingStale(pipe, mapped);
  if (result != 0) return result;
  // Only the owner may connect; the directory already keeps others out.
  chmod(mapped.c_str(), 0600);
  return uv_listen(reinterpret_cast<uv_stream_t*>(pipe), backlog, callback);
}

bool PeerHasOwnUid(const uv_pipe_t* pipe, uid_t* peer_uid) {
  uv_os_fd_t fd = -1;
  if (uv_fileno(reinterpret_cast<const uv_handle_t*>(pipe), &fd) != 0) return false;
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  if (peer_uid != nullptr) *peer_uid = credentials.uid;
  return credentials.uid == geteuid();
}

namespace internal {
void SetPipeDirectoryForTesting(const std::string& dir) {
  std::lock_guard<std::mutex> lock(s_test_directory_mutex);
  s_test_directory = dir;
}
}  // namespace internal

}  // namespace platform::pipe
