#ifndef PLATFORM_NAMED_PIPE_H_
#define PLATFORM_NAMED_PIPE_H_

// Named pipes. The desktop build's pipes live in the system's pipe
// namespace ("\\.\pipe\" + name); here a pipe is a Unix domain socket, a
// file named after the pipe in a private directory of the effective user:
//
//   "\\.\pipe\" + name  ->  <dir>/<name>
//
// where <dir> is $XDG_RUNTIME_DIR/huddle_base_x64 when XDG_RUNTIME_DIR is an
// absolute path to a directory of the effective user, otherwise
// huddle_base_x64-<euid> in the standard temporary directory. The directory
// is made with mode 0700 and used only while it is a real directory of the
// effective user with mode 0700 (UV_EACCES otherwise; it is never repaired).
// Names are case-sensitive; both ends must run as one user with one
// XDG_RUNTIME_DIR. Names and log lines keep the pipe form; only libuv sees
// the mapped path.
//
// Every call that takes a pipe handle runs on that handle's loop thread. The
// mapping itself may be used from any thread.

#include <sys/types.h>
#include <uv.h>

#include <string>

namespace platform::pipe {

// The prefix of every pipe path.
inline constexpr char kPipePrefix[] = "\\\\.\\pipe\\";
// Longest mapped path a socket address holds (sun_path less its NUL).
inline constexpr size_t kMaxMappedPathLength = 107;

// The directory pipes are mapped into when no test directory is set, made
// from the environment at each call.
std::string DefaultPipeDirectory();

// Maps `path` to its socket file, making and checking the directory.
// UV_EINVAL for a path without the prefix or a name that is empty, "." or
// "..", or holds NUL, '/' or '\'; UV_ENAMETOOLONG for a mapped path over
// kMaxMappedPathLength bytes; UV_EACCES for an unusable directory.
int MapPipePath(const std::string& path, std::string* mapped);

// Starts connecting `pipe` (initialised on its loop) to `path`; `callback`
// gets the outcome. A path that does not map answers its code and starts
// nothing.
int ConnectPipe(uv_connect_t* request, uv_pipe_t* pipe, const std::string& path,
                uv_connect_cb callback);

// Binds `pipe` to `path`, makes the socket file 0600 and listens. A socket
// file left by a server that is gone (a connect to it is refused) is
// replaced; a live server's, or a file that is not a socket, answers
// UV_EADDRINUSE. The directory is locked from the first bind until the
// listen has returned, so two binders of one stale path never both listen.
// 0 or libuv's negative code.
int BindAndListenPipe(uv_pipe_t* pipe, const std::string& path, int backlog,
                      uv_connection_cb callback);

// Whether the process at the far end of a connected pipe runs as the
// effective user; its uid goes to *peer_uid when known.
bool PeerHasOwnUid(const uv_pipe_t* pipe, uid_t* peer_uid);

namespace internal {
// Maps pipes into `dir` instead of the default; "" restores the default.
// For tests, each with a directory of its own. Any thread.
void SetPipeDirectoryForTesting(const std::string& dir);
}  // namespace internal

}  // namespace platform::pipe

#endif  // PLATFORM_NAMED_PIPE_H_
