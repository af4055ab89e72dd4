#include "core/processing/ipc_server_channel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/processing/ipc_server_channel_impl.h"
#include "tests/core/processing/ipc_test_support.h"
#include "tests/support/log_capture.h"

namespace base::processing {
namespace {

using hbtest::RawFrame;
using hbtest::RecordingDelegate;
using hbtest::StringField;

constexpr char kHello[] = "\x01\x01";
constexpr char kPeerDirVariable[] = "HB_IPC_PEER_PIPE_DIR";

// connect() to a pipe's socket; the descriptor, or -errno.
int RawConnect(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = hbtest::UnixAddress(hbtest::MappedPath(name));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    int error = errno;
    close(fd);
    return -error;
  }
  return fd;
}

// Hears the server; gives every new channel a recording delegate of its own
// inside OnNewChannel.
class ServerEvents : public IPCServerChannel::Delegate {
 public:
  // The channels may outlive this object: they must stop calling the
  // delegates before those go.
  ~ServerEvents() override {
    for (const auto& channel : channels.values()) channel->SetDelegate(nullptr);
  }

  void OnNewChannel(std::shared_ptr<IPCClientChannel> channel) override {
    auto delegate = std::make_unique<RecordingDelegate>();
    channel->SetDelegate(delegate.get());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      delegates_.push_back(std::move(delegate));
    }
    channels.Add(std::move(channel));
  }
  void OnListenResult(int result) override { results.Add(result); }

  RecordingDelegate& delegate_of(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return *delegates_.at(index);
  }

  hbtest::Recorder<int> results;
  hbtest::Recorder<std::shared_ptr<IPCClientChannel>> channels;

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<RecordingDelegate>> delegates_;
};

class IPCServerTest : public hbtest::IpcTest {
 protected:
  std::shared_ptr<IPCServerChannel> Server(const std::string& name, ServerEvents* events) {
    auto request = std::make_unique<IPCServerChannel::Request>();
    request->name = name;
    return CreateIPCServerChannel(std::move(request), Io(), events, Worker());
  }
  // Lets queued work of both loopers run.
  void Settle() {
    hbtest::RunOn(Io(), [] {});
    hbtest::RunOn(Worker(), [] {});
  }
};

TEST_F(IPCServerTest, ListensOncePerPathAndReleasesItOnStop) {
  hbtest::LogCapture log;
  ServerEvents first_events;
  auto first = Server("a", &first_events);
  EXPECT_EQ(first->name(), "a");
  first->StartListen();
  ASSERT_TRUE(first_events.results.WaitForCount(1));
  EXPECT_EQ(first_events.results.values()[0], 0);
  const std::string socket_path = hbtest::MappedPath("a");
  struct stat status;
  ASSERT_EQ(lstat(socket_path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode, S_IFSOCK | 0600);
  ASSERT_EQ(lstat(temp_.File("pipes").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode, S_IFDIR | 0700);

  first->StartListen();
  Settle();
  Settle();
  EXPECT_EQ(log.Count(4, "already listen"), 1);
  EXPECT_EQ(first_events.results.size(), 1u);

  ServerEvents second_events;
  auto second = Server("a", &second_events);
  second->StartListen();
  ASSERT_TRUE(second_events.results.WaitForCount(1));
  EXPECT_EQ(second_events.results.values()[0], UV_EADDRINUSE);
  EXPECT_EQ(log.Count(6, "ipc server start:\\\\.\\pipe\\a result:address already in use"), 1);
  EXPECT_EQ(log.Count(3, "ipc server error:address already in use"), 1);

  first->Stop();
  Settle();
  EXPECT_NE(lstat(socket_path.c_str(), &status), 0) << "the socket file goes with the server";
  EXPECT_LT(RawConnect("a"), 0);
  second->StartListen();
  ASSERT_TRUE(second_events.results.WaitForCount(2));
  EXPECT_EQ(second_events.results.values()[1], 0);
  EXPECT_EQ(first_events.results.size(), 1u) << "no result after Stop";
}

TEST_F(IPCServerTest, ASocketLeftByAKilledServerDoesNotBlockANewOne) {
  const std::string socket_path = hbtest::MappedPath("stale");
  pid_t child = fork();
  if (child == 0) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = hbtest::UnixAddress(socket_path);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd, 1);
    pause();
    _exit(0);
  }
  ASSERT_TRUE(hbtest::WaitUntil([&] { return RawConnect("stale") >= 0; }));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ServerEvents events;
  auto server = Server("stale", &events);
  server->StartListen();
  ASSERT_TRUE(events.results.WaitForCount(1));
  EXPECT_EQ(events.results.values()[0], 0);
}

// The connecting peer of EndToEndWithASecondProcess, in a process of its
// own; skipped when the test binary was not started as that peer.
TEST_F(IPCServerTest, PeerProcess) {
  const char* dir = std::getenv(kPeerDirVariable);
  if (dir == nullptr) GTEST_SKIP() << "runs only as the peer of another test";
  platform::pipe::internal::SetPipeDirectoryForTesting(dir);
  RecordingDelegate events;
  auto request = std::make_unique<IPCClientChannel::Request>();
  request->name = "e2e";
  auto channel = CreateIPCClientChannel(std::move(request), Io(), Worker());
  channel->SetDelegate(&events);
  channel->Connect();
  ASSERT_TRUE(events.WaitFor("connected"));
  auto question = CreateIPCMessage(41);
  question->WriteString(channel->auth_token());
  std::string answer;
  hbtest::Gate replied;
  ASSERT_TRUE(channel->Send(
      question,
      [&](IPCMessage*, std::shared_ptr<IPCMessage> reply) {
        answer = reply ? reply->ReadString() : "none";
        replied.Open();
      },
      Io()));
  ASSERT_TRUE(replied.Wait());
  EXPECT_EQ(answer, "ok " + channel->auth_token());
  auto note = CreateIPCMessage(42);
  ASSERT_TRUE(channel->Send(note, nullptr, nullptr));
  ASSERT_TRUE(events.WaitFor("message:43"));
}

TEST_F(IPCServerTest, EndToEndWithASecondProcess) {
  ServerEvents events;
  auto server = Server("e2e", &events);
  server->StartListen();
  ASSERT_TRUE(events.results.WaitForCount(1));
  ASSERT_EQ(events.results.values()[0], 0);

  pid_t peer = fork();
  if (peer == 0) {
    setenv(kPeerDirVariable, temp_.File("pipes").c_str(), 1);
    execl("/proc/self/exe", "peer", "--gtest_filter=IPCServerTest.PeerProcess", nullptr);
    _exit(127);
  }
  ASSERT_TRUE(events.channels.WaitForCount(1));
  auto channel = events.channels.values()[0];
  RecordingDelegate& channel_events = events.delegate_of(0);
  EXPECT_EQ(channel->name(), "");
  EXPECT_EQ(channel->auth_token().size(), 24u);
  ASSERT_TRUE(channel_events.WaitFor("connected"));
  ASSERT_TRUE(channel_events.messages.WaitForCount(1));
  auto question = channel_events.messages.values()[0];
  EXPECT_EQ(question->type(), 41u);
  EXPECT_EQ(question->ReadString(), channel->auth_token()) << "one token on both ends";
  IPCMessage::Request reply_request(41);
  reply_request.is_reply = true;
  reply_request.id = question->id();
  auto reply = CreateIPCMessage(reply_request);
  reply->WriteString("ok " + channel->auth_token());
  ASSERT_TRUE(channel->Send(reply, nullptr, nullptr));
  ASSERT_TRUE(channel_events.WaitFor("message:42"));
  ASSERT_TRUE(channel->Send(CreateIPCMessage(43), nullptr, nullptr));
  int status = 0;
  ASSERT_EQ(waitpid(peer, &status, 0), peer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(channel_events.WaitFor("disconnected"));
}

TEST_F(IPCServerTest, PeersThatNeverLogInAreClosedWhileTheServerGoesOn) {
  internal::SetIpcTimeoutMsForTesting(200);
  hbtest::LogCapture log;
  ServerEvents events;
  auto server = Server("idle", &events);
  server->StartListen();
  ASSERT_TRUE(events.results.WaitForCount(1));

  int silent = RawConnect("idle");
  ASSERT_GE(silent, 0);
  int stuck = RawConnect("idle");
  ASSERT_GE(stuck, 0);
  hbtest::WriteAll(stuck, RawFrame(0, 1, 1, kHello));
  hbtest::ReadFrame(stuck);
  hbtest::WriteAll(stuck, RawFrame(0, 2, 1, "\x02\x01" + StringField(std::string(24, 'x'))));
  int oversized = RawConnect("idle");
  ASSERT_GE(oversized, 0);
  hbtest::WriteAll(oversized, RawFrame(0, 1, 1, std::string(65, 'x')));

  EXPECT_TRUE(hbtest::PeerClosed(silent));
  EXPECT_TRUE(hbtest::PeerClosed(stuck));
  EXPECT_TRUE(hbtest::PeerClosed(oversized));
  ASSERT_TRUE(events.channels.WaitForCount(3));
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(events.delegate_of(i).WaitFor("disconnected"));
    EXPECT_EQ(events.delegate_of(i).Count("disconnected"), 1u);
  }
  EXPECT_EQ(log.Count(3, "hand shake timeout:"), 2);
  EXPECT_EQ(log.Count(3, "body_len too large:65"), 1);

  internal::SetIpcTimeoutMsForTesting(10000);
  int good = RawConnect("idle");
  ASSERT_GE(good, 0);
  EXPECT_TRUE(hbtest::RawLogIn(good));
  for (int fd : {silent, stuck, oversized, good}) close(fd);
}

TEST_F(IPCServerTest, AFailedAcceptStopsListeningUntilTheNextStart) {
  hbtest::LogCapture log;
  ServerEvents events;
  auto server = Server("flaky", &events);
  server->StartListen();
  ASSERT_TRUE(events.results.WaitForCount(1));
  internal::FailNextAcceptForTesting(UV_EMFILE);
  int refused = RawConnect("flaky");
  ASSERT_TRUE(events.results.WaitForCount(2));
  EXPECT_EQ(events.results.values()[1], UV_EMFILE);
  EXPECT_EQ(log.Count(3, "ipc server error:too many open files"), 1);
  if (refused >= 0) close(refused);

  server->StartListen();
  ASSERT_TRUE(events.results.WaitForCount(3));
  EXPECT_EQ(events.results.values()[2], 0);
  int fd = RawConnect("flaky");
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(hbtest::RawLogIn(fd));
  ASSERT_TRUE(events.channels.WaitForCount(1));
  EXPECT_TRUE(events.delegate_of(0).WaitFor("connected"));
  close(fd);
}

// A child that makes only system calls between fork and _exit: connects as
// uid 65534 and reports errno (0 once connected), then waits for the far end
// to close.
pid_t ConnectAsNobody(const std::string& mapped, int report_fd) {
  pid_t child = fork();
  if (child != 0) return child;
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = hbtest::UnixAddress(mapped);
  if (setuid(65534) != 0) _exit(3);
  int error = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ? 0 : errno;
  (void)!write(report_fd, &error, sizeof(error));
  char byte;
  while (error == 0 && read(fd, &byte, 1) > 0) {
  }
  _exit(0);
}

TEST_F(IPCServerTest, AnotherUserCannotConnectAndIsRefusedAtTheAccept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a peer as another user";
  hbtest::LogCapture log;
  ServerEvents events;
  auto server = Server("guarded", &events);
  server->StartListen();
  ASSERT_TRUE(events.results.WaitForCount(1));
  const std::string mapped = hbtest::MappedPath("guarded");
  int report[2];
  ASSERT_EQ(pipe(report), 0);

  pid_t child = ConnectAsNobody(mapped, report[1]);
  int error = 0;
  ASSERT_EQ(read(report[0], &error, sizeof(error)), 4);
  EXPECT_EQ(error, EACCES) << "the private directory keeps it out";
  waitpid(child, nullptr, 0);

  ASSERT_EQ(chmod(temp_.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(temp_.File("pipes").c_str(), 0711), 0);
  ASSERT_EQ(chmod(mapped.c_str(), 0666), 0);
  child = ConnectAsNobody(mapped, report[1]);
  ASSERT_EQ(read(report[0], &error, sizeof(error)), 4);
  EXPECT_EQ(error, 0);
  int status = 0;
  waitpid(child, &status, 0);  // ends when the server closes the connection
  EXPECT_EQ(log.Count(3, "peer uid refused:65534"), 1);
  Settle();
  EXPECT_TRUE(events.channels.empty());
  ASSERT_EQ(chmod(temp_.File("pipes").c_str(), 0700), 0);
  ASSERT_EQ(chmod(temp_.path().c_str(), 0700), 0);
  close(report[0]);
  close(report[1]);
}

}  // namespace
}  // namespace base::processing
