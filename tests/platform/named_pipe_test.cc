#include "platform/named_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

#include "core/threading/looper.h"
#include "core/threading/looper_thread.h"
#include "tests/support/temp_dir.h"

namespace platform::pipe {
namespace {

std::string PipePath(const std::string& name) { return std::string(kPipePrefix) + name; }

mode_t ModeOf(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Every test maps pipes into a directory of its own.
class NamedPipeTest : public ::testing::Test {
 protected:
  NamedPipeTest() : dir_(temp_.File("pipes")) { internal::SetPipeDirectoryForTesting(dir_); }
  ~NamedPipeTest() override { internal::SetPipeDirectoryForTesting(""); }

  hbtest::TempDir temp_;
  std::string dir_;
};

TEST_F(NamedPipeTest, NamesAreCheckedBeforeMapping) {
  const size_t room = kMaxMappedPathLength - dir_.size() - 1;  // name bytes that fit
  struct Case {
    std::string path;
    int result;
  } cases[] = {
      {"plain", UV_EINVAL},
      {PipePath(""), UV_EINVAL},
      {PipePath("."), UV_EINVAL},
      {PipePath(".."), UV_EINVAL},
      {PipePath(std::string("a\0b", 3)), UV_EINVAL},
      {PipePath("a/b"), UV_EINVAL},
      {PipePath("a\\b"), UV_EINVAL},
      {PipePath(std::string(room, 'n')), 0},
      {PipePath(std::string(room + 1, 'n')), UV_ENAMETOOLONG},
      {PipePath("a.b-c_d"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.size());
    std::string mapped;
    EXPECT_EQ(MapPipePath(c.path, &mapped), c.result);
    if (c.result == 0) {
      EXPECT_EQ(mapped, dir_ + "/" + c.path.substr(sizeof(kPipePrefix) - 1));
      EXPECT_LE(mapped.size(), kMaxMappedPathLength);
    }
  }
}

TEST_F(NamedPipeTest, TheDirectoryIsMadePrivateAndNeverRepaired) {
  std::string mapped;
  ASSERT_EQ(MapPipePath(PipePath("a"), &mapped), 0);
  EXPECT_EQ(ModeOf(dir_), S_IFDIR | 0700);

  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(MapPipePath(PipePath("a"), &mapped), UV_EACCES);
  EXPECT_EQ(ModeOf(dir_), S_IFDIR | 0755);
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);

  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir_.c_str(), 12345, 12345), 0);
    EXPECT_EQ(MapPipePath(PipePath("a"), &mapped), UV_EACCES);
    ASSERT_EQ(chown(dir_.c_str(), 0, 0), 0);
  }

  std::string real = temp_.File("real");
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  std::string link = temp_.File("link");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  internal::SetPipeDirectoryForTesting(link);
  EXPECT_EQ(MapPipePath(PipePath("a"), &mapped), UV_EACCES);
}

TEST(NamedPipeDirectoryTest, FollowsTheRuntimeDirectoryOnlyWhenItIsTheUsers) {
  hbtest::TempDir runtime;
  const std::string fallback =
      std::string(P_tmpdir) + "/huddle_base_x64-" + std::to_string(geteuid());
  struct Case {
    const char* name;
    const char* value;  // null: unset
    std::string expected;
  } cases[] = {
      {"unset", nullptr, fallback},
      {"missing", "/nonexistent/runtime", fallback},
      {"relative", "relative/dir", fallback},
      {"own", runtime.path().c_str(), runtime.path() + "/huddle_base_x64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value == nullptr) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", c.value, 1);
    }
    EXPECT_EQ(DefaultPipeDirectory(), c.expected);
  }
  if (geteuid() == 0) {
    ASSERT_EQ(chown(runtime.path().c_str(), 12345, 12345), 0);
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    EXPECT_EQ(DefaultPipeDirectory(), fallback);
    ASSERT_EQ(chown(runtime.path().c_str(), 0, 0), 0);
  }
}

// A listening socket made without libuv, as another server would.
int ListenRaw(const std::string& mapped) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, mapped.c_str(), mapped.size() + 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Binds and listens on a loop of its own; the handle stays open until the
// caller closes it with Close.
class LoopPipe {
 public:
  LoopPipe() {
    uv_loop_init(&loop_);
    uv_pipe_init(&loop_, &pipe_, 0);
  }
  ~LoopPipe() { Close(); }
  int Bind(const std::string& path) {
    return BindAndListenPipe(&pipe_, path, 16, [](uv_stream_t*, int) {});
  }
  void Close() {
    if (closed_) return;
    closed_ = true;
    uv_close(reinterpret_cast<uv_handle_t*>(&pipe_), nullptr);
    uv_run(&loop_, UV_RUN_DEFAULT);
    uv_loop_close(&loop_);
  }

 private:
  uv_loop_t loop_;
  uv_pipe_t pipe_;
  bool closed_ = false;
};

// Leaves a socket file behind: its server is killed before it can close it.
void LeaveStaleSocket(const std::string& mapped) {
  pid_t child = fork();
  if (child == 0) {
    ListenRaw(mapped);
    pause();
    _exit(0);
  }
  while (ModeOf(mapped) == 0) usleep(1000);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST_F(NamedPipeTest, AStaleSocketIsReplacedAndALiveOneOrAFileIsNot) {
  std::string mapped;
  ASSERT_EQ(MapPipePath(PipePath("stale"), &mapped), 0);
  LeaveStaleSocket(mapped);
  ASSERT_TRUE(S_ISSOCK(ModeOf(mapped)));
  {
    LoopPipe server;
    EXPECT_EQ(server.Bind(PipePath("stale")), 0);
    EXPECT_EQ(ModeOf(mapped), S_IFSOCK | 0600);
  }
  EXPECT_EQ(ModeOf(mapped), 0u) << "closing the server removes its socket file";

  std::string live_path;
  ASSERT_EQ(MapPipePath(PipePath("live"), &live_path), 0);
  int live = ListenRaw(live_path);
  ASSERT_GE(live, 0);
  LoopPipe second;
  EXPECT_EQ(second.Bind(PipePath("live")), UV_EADDRINUSE);
  EXPECT_TRUE(S_ISSOCK(ModeOf(live_path)));
  close(live);

  std::string file_path;
  ASSERT_EQ(MapPipePath(PipePath("file"), &file_path), 0);
  hbtest::WriteFile(file_path, "keep");
  LoopPipe third;
  EXPECT_EQ(third.Bind(PipePath("file")), UV_EADDRINUSE);
  EXPECT_EQ(hbtest::ReadFile(file_path), "keep");
}

TEST_F(NamedPipeTest, TwoProcessesBindingOneStalePathLeaveExactlyOneListening) {
  std::string mapped;
  ASSERT_EQ(MapPipePath(PipePath("race"), &mapped), 0);
  for (int round = 0; round < 5; ++round) {
    LeaveStaleSocket(mapped);
    int results[2];
    int release[2];
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t children[2];
    for (pid_t& child : children) {
      child = fork();
      if (child == 0) {
        close(release[1]);
        LoopPipe server;
        int result = server.Bind(PipePath("race"));
        (void)!write(results[1], &result, sizeof(result));
        char go;
        (void)!read(release[0], &go, 1);  // hold the socket until both have tried
        _exit(0);
      }
    }
    int outcome[2];
    for (int& result : outcome) ASSERT_EQ(read(results[0], &result, sizeof(result)), 4);
    close(release[1]);
    for (pid_t child : children) waitpid(child, nullptr, 0);
    close(release[0]);
    close(results[0]);
    close(results[1]);
    EXPECT_EQ((outcome[0] == 0) + (outcome[1] == 0), 1) << outcome[0] << " " << outcome[1];
    EXPECT_EQ(outcome[0] + outcome[1], UV_EADDRINUSE);
    unlink(mapped.c_str());
  }
}

TEST_F(NamedPipeTest, PeerCredentialsNameTheEffectiveUser) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  uv_loop_t loop;
  uv_loop_init(&loop);
  uv_pipe_t pipe;
  uv_pipe_init(&loop, &pipe, 0);
  ASSERT_EQ(uv_pipe_open(&pipe, fds[0]), 0);
  uid_t uid = 99999;
  EXPECT_TRUE(PeerHasOwnUid(&pipe, &uid));
  EXPECT_EQ(uid, geteuid());
  uv_close(reinterpret_cast<uv_handle_t*>(&pipe), nullptr);
  uv_run(&loop, UV_RUN_DEFAULT);
  uv_loop_close(&loop);
  close(fds[1]);
}

// Looper threads block SIGPIPE, so a write to a closed peer fails instead
// of ending the process.
TEST(NamedPipeWriteTest, AWriteToAClosedPeerOnALooperThreadGivesEpipe) {
  base::threading::LooperThread::InitializeLoopers("pipes");
  auto looper = base::threading::LooperThread::IOLooper();
  std::promise<int> status;
  looper->PostRunnable(
      [&status, looper] {
        auto* loop = static_cast<uv_loop_t*>(looper->NativeHandle());
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        close(fds[1]);
        auto* pipe = new uv_pipe_t;
        uv_pipe_init(loop, pipe, 0);
        uv_pipe_open(pipe, fds[0]);
        auto* request = new uv_write_t;
        request->data = &status;
        static char byte = 'x';
        uv_buf_t buffer = uv_buf_init(&byte, 1);
        uv_write(request, reinterpret_cast<uv_stream_t*>(pipe), &buffer, 1,
                 [](uv_write_t* done, int result) {
                   static_cast<std::promise<int>*>(done->data)->set_value(result);
                   uv_close(reinterpret_cast<uv_handle_t*>(done->handle), [](uv_handle_t* handle) {
                     delete reinterpret_cast<uv_pipe_t*>(handle);
                   });
                   delete done;
                 });
      },
      0);
  EXPECT_EQ(status.get_future().get(), UV_EPIPE);
  base::threading::LooperThread::UnInitializeLoopers();
}

}  // namespace
}  // namespace platform::pipe
