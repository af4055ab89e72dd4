#include "core/processing/ipc_client_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "core/processing/ipc_client_channel_impl.h"
#include "core/processing/ipc_message.h"
#include "tests/core/processing/ipc_test_support.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"

namespace base::processing {
namespace {

using hbtest::RawFrame;
using hbtest::RecordingDelegate;
using hbtest::StringField;

constexpr char kHello[] = "\x01\x01";

// A listening socket of our own at a pipe's mapped path, made without libuv.
int ListenAt(const std::string& pipe_name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = hbtest::UnixAddress(hbtest::MappedPath(pipe_name));
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(listen(fd, 4), 0);
  return fd;
}

std::shared_ptr<IPCClientChannel> Connecting(const std::string& name,
                                             const std::shared_ptr<threading::Looper>& work,
                                             const std::shared_ptr<threading::Looper>& callback) {
  auto request = std::make_unique<IPCClientChannel::Request>();
  request->name = name;
  return CreateIPCClientChannel(std::move(request), work, callback);
}

std::string Encrypt(const std::string& text) { return hbtest::EncryptWithTestPair(text); }

// The openssl tool's AES-256-CTR of text under the test pair.
std::string OpensslCtr(const hbtest::TempDir& dir, const std::string& text) {
  hbtest::WriteFile(dir.File("plain"), text);
  std::string command = "openssl enc -aes-256-ctr -nosalt -K " + hbtest::Hex(hbtest::kTestKey) +
                        " -iv " + hbtest::Hex(hbtest::kTestIv) + " -in " + dir.File("plain") +
                        " -out " + dir.File("cipher");
  EXPECT_EQ(std::system(command.c_str()), 0);
  return hbtest::ReadFile(dir.File("cipher"));
}

// Lets every task queued on the two loopers run.
void RunOnBoth() {
  hbtest::RunOn(threading::LooperThread::IOLooper(), [] {});
  hbtest::RunOn(threading::LooperThread::WorkerLooper(), [] {});
}

// Both ends in this process: the test accepts the pipe itself and makes the
// accepting end over it.
class ChannelPairTest : public hbtest::IpcTest {
 protected:
  void ConnectPair() {
    int listener = ListenAt("pair");
    client_ = Connecting("pair", Io(), Worker());
    client_->SetDelegate(&client_events_);
    client_->Connect();
    int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    close(listener);
    server_ = AcceptFd(accepted);
    ASSERT_TRUE(client_events_.WaitFor("connected"));
    ASSERT_TRUE(server_events_.WaitFor("connected"));
  }

  std::shared_ptr<IPCClientChannel> AcceptFd(int fd) {
    auto channel = hbtest::AcceptedChannel(fd, Worker(), Io());
    channel->SetDelegate(&server_events_);
    channel->Connect();
    return channel;
  }

  RecordingDelegate client_events_;
  RecordingDelegate server_events_;
  std::shared_ptr<IPCClientChannel> client_;
  std::shared_ptr<IPCClientChannel> server_;
};

TEST_F(ChannelPairTest, BothEndsLogInAndExchangeMessagesAndReplies) {
  ConnectPair();
  EXPECT_EQ(client_->auth_token().size(), 24u);
  EXPECT_EQ(client_->auth_token(), server_->auth_token());
  EXPECT_EQ(client_->auth_token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(client_->name(), "pair");
  EXPECT_EQ(server_->name(), "");

  // Messages both ways, in Send order.
  for (uint32_t type = 10; type < 15; ++type) {
    ASSERT_TRUE(client_->Send(CreateIPCMessage(type), nullptr, nullptr));
    ASSERT_TRUE(server_->Send(CreateIPCMessage(type + 10), nullptr, nullptr));
  }
  ASSERT_TRUE(server_events_.messages.WaitForCount(5));
  ASSERT_TRUE(client_events_.messages.WaitForCount(5));
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(server_events_.messages.values()[i]->type(), 10 + i);
    EXPECT_EQ(client_events_.messages.values()[i]->type(), 20 + i);
  }

  // Requests whose replies come back in the other order, matched by id; one
  // callback on a given looper, one on the main looper through its pump.
  auto first = CreateIPCMessage(30);
  auto second = CreateIPCMessage(31);
  std::atomic<bool> on_io{false};
  std::string first_reply, second_reply;
  ASSERT_TRUE(client_->Send(
      first,
      [&](IPCMessage* sent, std::shared_ptr<IPCMessage> reply) {
        EXPECT_EQ(sent, first.get());
        on_io = threading::LooperThread::IsCurrentLooper(Io());
        first_reply = reply ? reply->ReadString() : "none";
      },
      Io()));
  ASSERT_TRUE(client_->Send(
      second,
      [&](IPCMessage*, std::shared_ptr<IPCMessage> reply) {
        EXPECT_TRUE(
            threading::LooperThread::IsCurrentLooper(threading::LooperThread::MainLooper()));
        second_reply = reply ? reply->ReadString() : "none";
      },
      nullptr));
  ASSERT_TRUE(server_events_.messages.WaitForCount(7));
  for (int index : {6, 5}) {
    auto request = server_events_.messages.values()[index];
    IPCMessage::Request reply_request(request->type());
    reply_request.is_reply = true;
    reply_request.id = request->id();
    auto reply = CreateIPCMessage(reply_request);
    reply->WriteString("answer " + std::to_string(request->type()));
    ASSERT_TRUE(server_->Send(reply, nullptr, nullptr));
  }
  ASSERT_TRUE(hbtest::PumpUntil([&] { return !second_reply.empty(); }));
  ASSERT_TRUE(hbtest::WaitUntil([&] { return !first_reply.empty(); }));
  EXPECT_EQ(first_reply, "answer 30");
  EXPECT_EQ(second_reply, "answer 31");
  EXPECT_TRUE(on_io);
  EXPECT_EQ(client_events_.Count("disconnected"), 0u);
}

TEST_F(ChannelPairTest, SendIsRefusedBeforeLoginAndAfterDisconnect) {
  hbtest::LogCapture log;
  auto early = Connecting("nobody", Io(), Worker());
  EXPECT_FALSE(early->Send(CreateIPCMessage(1), nullptr, nullptr));
  EXPECT_EQ(log.Count(4, "hand shake is not complete:0"), 1);

  ConnectPair();
  client_->Disconnect();
  EXPECT_FALSE(client_->Send(CreateIPCMessage(1), nullptr, nullptr));
  EXPECT_EQ(log.Count(4, "uv_pipe is null"), 1);
  // The far end sees the close as a failure; the end that disconnected hears nothing.
  ASSERT_TRUE(server_events_.WaitFor("disconnected"));
  RunOnBoth();
  EXPECT_EQ(client_events_.Count("disconnected"), 0u);
  EXPECT_FALSE(log.Contains(3, "Socket error:"));
}

TEST_F(ChannelPairTest, ADisconnectLeavesAWrittenRequestItsTimeOut) {
  internal::SetIpcTimeoutMsForTesting(200);
  ConnectPair();
  std::atomic<int> calls{0};
  std::atomic<bool> empty{false};
  ASSERT_TRUE(client_->Send(
      CreateIPCMessage(5),
      [&](IPCMessage*, std::shared_ptr<IPCMessage> reply) {
        empty = !reply;
        ++calls;
      },
      Io()));
  ASSERT_TRUE(server_events_.messages.WaitForCount(1));
  client_->Disconnect();
  ASSERT_TRUE(hbtest::WaitUntil([&] { return calls.load() == 1; }));
  EXPECT_TRUE(empty);
}

TEST_F(ChannelPairTest, ReleasingTheChannelSilencesQueuedAndPendingReplies) {
  internal::SetIpcTimeoutMsForTesting(100);
  ConnectPair();
  std::atomic<int> calls{0};
  for (int i = 0; i < 50; ++i) {
    client_->Send(
        CreateIPCMessage(5), [&](IPCMessage*, std::shared_ptr<IPCMessage>) { ++calls; }, Io());
  }
  client_.reset();
  // Past every time-out, and every queue drained.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  RunOnBoth();
  RunOnBoth();
  EXPECT_EQ(calls.load(), 0);
}

// ---- Scripted peers ----

class ScriptedPeerTest : public hbtest::IpcTest {
 protected:
  // Logs an accepting end in with correct frames, as a connecting end would.
  void LogIn(int fd, RecordingDelegate& events) {
    EXPECT_TRUE(hbtest::RawLogIn(fd));
    ASSERT_TRUE(events.WaitFor("connected"));
  }
};

TEST_F(ScriptedPeerTest, TheHandshakeFramesOfBothEnds) {
  // Accepting end: the negotiation and the result.
  RecordingDelegate accepted_events;
  int peer = -1;
  auto accepted = hbtest::AcceptOverSocketPair(Worker(), Io(), &peer);
  accepted->SetDelegate(&accepted_events);
  accepted->Connect();
  hbtest::WriteAll(peer, RawFrame(0, 7, 1, kHello));
  hbtest::RawMessage negotiation = hbtest::ReadFrame(peer);
  EXPECT_EQ(negotiation.size(), 46u);
  EXPECT_EQ(negotiation.type, 0u);
  EXPECT_EQ(negotiation.flags, 1u);
  EXPECT_EQ(negotiation.body.substr(0, 6), std::string("\x01\x01\x18\0\0\0", 6));
  EXPECT_EQ(negotiation.body.substr(6), accepted->auth_token());
  hbtest::WriteAll(
      peer, RawFrame(0, 8, 1, std::string(kHello) + StringField(Encrypt(accepted->auth_token()))));
  hbtest::RawMessage result = hbtest::ReadFrame(peer);
  EXPECT_EQ(result.size(), 18u);
  EXPECT_EQ(result.body, kHello);
  EXPECT_EQ(result.flags, 1u);
  ASSERT_TRUE(accepted_events.WaitFor("connected"));

  // Connecting end: the hello and the auth, whose cipher text the openssl
  // tool computes the same.
  RecordingDelegate client_events;
  int listener = ListenAt("frames");
  auto client = [&] {
    auto request = std::make_unique<IPCClientChannel::Request>();
    request->name = "frames";
    return CreateIPCClientChannel(std::move(request), Io(), Worker());
  }();
  client->SetDelegate(&client_events);
  EXPECT_EQ(client->auth_token(), "");
  client->Connect();
  int server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  hbtest::RawMessage hello = hbtest::ReadFrame(server);
  EXPECT_EQ(hello.size(), 18u);
  EXPECT_EQ(hello.body, kHello);
  EXPECT_EQ(hello.type, 0u);
  EXPECT_EQ(hello.flags, 1u);
  const std::string challenge = "00112233445566778899aabb";
  hbtest::WriteAll(server, RawFrame(0, 1, 1, std::string(kHello) + StringField(challenge)));
  hbtest::RawMessage auth = hbtest::ReadFrame(server);
  EXPECT_EQ(auth.size(), 46u);
  EXPECT_EQ(auth.flags, 1u);
  EXPECT_EQ(auth.body.substr(0, 6), std::string("\x01\x01\x18\0\0\0", 6));
  EXPECT_EQ(auth.body.substr(6), OpensslCtr(temp_, challenge));
  EXPECT_EQ(client->auth_token(), challenge);
  // Any frame completes the connecting end; a message in the same write
  // follows at once.
  hbtest::WriteAll(server, RawFrame(0, 2, 1, "") + RawFrame(77, 3, 1, "hi"));
  ASSERT_TRUE(client_events.WaitFor("message:77"));
  EXPECT_EQ(client_events.events.values()[0], "connected");
  close(server);
  close(listener);
  close(peer);
}

struct HostileCase {
  const char* name;
  bool connecting_end;  // which end the scripted peer talks to
  std::string script;   // bytes the peer writes after the handshake frames it sends
  bool log_in_first;    // the accepting end logs in before the script
  int level;
  const char* line;
  bool disconnects;  // or stays up
};

std::vector<HostileCase> HostileCases() {
  const std::string good_hello = RawFrame(0, 1, 1, kHello);
  return {
      {"hello_version_2", false, RawFrame(0, 1, 1, "\x02\x01"), false, 4,
       "not support handshake ver:\x02", true},
      {"hello_encryption_0", false, RawFrame(0, 1, 1, std::string("\x01\x00", 2)), false, 4,
       "not support handshake enc type:", true},
      {"auth_version_2_ignored", false,
       good_hello + RawFrame(0, 2, 1, "\x02\x01" + StringField(std::string(24, 'x'))), false, 0,
       nullptr, false},
      {"wrong_cipher_text", false,
       good_hello + RawFrame(0, 2, 1, kHello + StringField(std::string(24, 'x'))), false, 3,
       "enc error:", true},
      {"oversized_before_login", false, RawFrame(0, 1, 1, std::string(65, 'x')), false, 3,
       "body_len too large:65", true},
      {"oversized_after_login", false, RawFrame(5, 9, 1, "").replace(0, 4, "\x01\x00\x00\x04", 4),
       true, 3, "body_len too large:67108865", true},
      {"negotiation_version_2", true, RawFrame(0, 1, 1, "\x02\x01" + StringField("c")), false, 3,
       "un support ver:\x02", true},
      {"negotiation_encryption_0", true,
       RawFrame(0, 1, 1, std::string("\x01\x00", 2) + StringField("c")), false, 3,
       "un support enc type:", true},
  };
}

TEST_F(ScriptedPeerTest, HostileInputEndsTheChannelWithItsLine) {
  for (const auto& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    hbtest::LogCapture log;
    RecordingDelegate events;
    std::shared_ptr<IPCClientChannel> channel;
    int peer = -1;
    int listener = -1;
    if (c.connecting_end) {
      listener = ListenAt(c.name);
      channel = Connecting(c.name, Io(), Worker());
      channel->SetDelegate(&events);
      channel->Connect();
      peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      EXPECT_EQ(hbtest::ReadFrame(peer).size(), 18u);
    } else {
      channel = hbtest::AcceptOverSocketPair(Worker(), Io(), &peer);
      channel->SetDelegate(&events);
      channel->Connect();
      if (c.log_in_first) LogIn(peer, events);
    }
    hbtest::WriteAll(peer, c.script);
    if (c.disconnects) {
      EXPECT_TRUE(hbtest::PeerClosed(peer));
      ASSERT_TRUE(events.WaitFor("disconnected"));
      EXPECT_EQ(log.Count(c.level, c.line), 1);
      EXPECT_FALSE(log.Contains(3, "Socket error:"));
      if (std::string(c.name) == "wrong_cipher_text") {
        EXPECT_TRUE(hbtest::WaitUntil([&] {
          for (const auto& e : log.Entries()) {
            if (e.message == "enc error:") return true;
          }
          return false;
        }));
      }
    } else {
      // Still waiting for a valid auth: it logs in.
      hbtest::RawMessage negotiation = hbtest::ReadFrame(peer);
      std::string challenge = negotiation.body.substr(6);
      hbtest::WriteAll(peer, RawFrame(0, 3, 1, kHello + StringField(Encrypt(challenge))));
      EXPECT_TRUE(events.WaitFor("connected"));
    }
    channel.reset();
    RunOnBoth();
    EXPECT_LE(events.Count("disconnected"), 1u);
    close(peer);
    if (listener >= 0) close(listener);
  }
}

TEST_F(ScriptedPeerTest, SilenceAndAMissingPairFailTheHandshake) {
  internal::SetIpcTimeoutMsForTesting(100);
  {
    hbtest::LogCapture log;
    RecordingDelegate events;
    int peer = -1;
    auto channel = hbtest::AcceptOverSocketPair(Worker(), Io(), &peer);
    channel->SetDelegate(&events);
    channel->Connect();
    ASSERT_TRUE(events.WaitFor("disconnected"));
    EXPECT_EQ(log.Count(3, "hand shake timeout:0"), 1);
    EXPECT_TRUE(hbtest::PeerClosed(peer));
    close(peer);
  }
  internal::SetIpcTimeoutMsForTesting(10000);
  util::crypto::ClearContentKeyForTesting();
  {
    hbtest::LogCapture log;
    RecordingDelegate events;
    int peer = -1;
    auto channel = hbtest::AcceptOverSocketPair(Worker(), Io(), &peer);
    channel->SetDelegate(&events);
    channel->Connect();
    hbtest::WriteAll(peer, RawFrame(0, 1, 1, kHello));
    hbtest::RawMessage negotiation = hbtest::ReadFrame(peer);
    hbtest::WriteAll(peer, RawFrame(0, 2, 1, kHello + StringField(negotiation.body.substr(6))));
    ASSERT_TRUE(events.WaitFor("disconnected"));
    EXPECT_EQ(log.Count(3, "content key is not set"), 1);
    close(peer);
  }
}

TEST_F(ScriptedPeerTest, APeerClosingUnderQueuedWritesGivesOneDisconnect) {
  hbtest::LogCapture log;
  RecordingDelegate events;
  int peer = -1;
  auto channel = hbtest::AcceptOverSocketPair(Worker(), Io(), &peer);
  channel->SetDelegate(&events);
  channel->Connect();
  LogIn(peer, events);
  auto big = CreateIPCMessage(9);
  big->WriteBytes(std::string(1 << 20, 'z').data(), 1 << 20);
  for (int i = 0; i < 20; ++i) channel->Send(big, nullptr, nullptr);
  close(peer);
  ASSERT_TRUE(events.WaitFor("disconnected"));
  RunOnBoth();
  RunOnBoth();
  EXPECT_EQ(events.Count("disconnected"), 1u);
  EXPECT_FALSE(log.Contains("operation canceled"));
}

// ---- The peer's user ----

// A child that makes only system calls between fork and _exit: it listens
// (bound while still root) or connects as uid 65534, then reads until the
// parent closes its end (as a listener: the parent's probe, then the channel).
pid_t ChildAsNobody(const std::string& mapped, bool listen_side) {
  pid_t child = fork();
  if (child != 0) return child;
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = hbtest::UnixAddress(mapped);
  if (listen_side) {
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(2);
    if (setuid(65534) != 0) _exit(3);
    if (listen(fd, 4) != 0) _exit(4);
    for (int connection = 0; connection < 2; ++connection) {  // the parent's probe, the channel
      int accepted = accept(fd, nullptr, nullptr);
      char byte;
      while (read(accepted, &byte, 1) > 0) {
      }
      close(accepted);
    }
    _exit(0);
  }
  if (setuid(65534) != 0) _exit(3);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(4);
  (void)!write(fd, kHello, 0);
  char byte;
  while (read(fd, &byte, 1) > 0) {
  }
  _exit(0);
}

TEST_F(ScriptedPeerTest, PeersOfAnotherUserAreRefusedOnBothEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a peer as another user";
  hbtest::LogCapture log;
  const std::string mapped = hbtest::MappedPath("nobody");
  // The connecting end meets a listener running as 65534.
  pid_t listener = ChildAsNobody(mapped, true);
  ASSERT_TRUE(hbtest::WaitUntil([&] {
    struct stat status;
    return lstat(mapped.c_str(), &status) == 0;
  }));
  // The socket file appears at bind; wait until the child listens.
  ASSERT_TRUE(hbtest::WaitUntil([&] {
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = hbtest::UnixAddress(mapped);
    bool up = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(probe);
    return up;
  }));
  RecordingDelegate client_events;
  auto client = Connecting("nobody", Io(), Worker());
  client->SetDelegate(&client_events);
  client->Connect();
  ASSERT_TRUE(client_events.WaitFor("disconnected"));
  EXPECT_EQ(log.Count(3, "peer uid refused:65534"), 1);
  waitpid(listener, nullptr, 0);
  unlink(mapped.c_str());

  // The accepting end meets a connector running as 65534; the directory is
  // opened to it so that it gets as far as the connect.
  int raw_listener = ListenAt("nobody");
  ASSERT_EQ(chmod(temp_.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(temp_.File("pipes").c_str(), 0711), 0);
  ASSERT_EQ(chmod(mapped.c_str(), 0666), 0);
  pid_t connector = ChildAsNobody(mapped, false);
  int accepted = accept4(raw_listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  RecordingDelegate server_events;
  auto server = hbtest::AcceptedChannel(accepted, Worker(), Io());
  server->SetDelegate(&server_events);
  server->Connect();
  ASSERT_TRUE(server_events.WaitFor("disconnected"));
  EXPECT_EQ(log.Count(3, "peer uid refused:65534"), 2);
  int status = 0;
  waitpid(connector, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(chmod(temp_.File("pipes").c_str(), 0700), 0);
  ASSERT_EQ(chmod(temp_.path().c_str(), 0700), 0);
  close(raw_listener);
}

TEST_F(ScriptedPeerTest, AConnectingEndWithoutAServerOrANameFails) {
  for (const char* name : {"", "absent"}) {
    SCOPED_TRACE(name);
    RecordingDelegate events;
    auto channel = Connecting(name, Io(), Worker());
    channel->SetDelegate(&events);
    channel->Connect();
    ASSERT_TRUE(events.WaitFor("disconnected"));
  }
}

}  // namespace
}  // namespace base::processing
