#ifndef TESTS_CORE_PROCESSING_IPC_TEST_SUPPORT_H_
#define TESTS_CORE_PROCESSING_IPC_TEST_SUPPORT_H_

// Shared pieces of the IPC channel tests: a fixture with the process
// loopers, a private pipe directory and a content key pair; a delegate that
// records what it hears; raw frames on a plain descriptor for scripted
// peers; and accepted-end channels over a socket pair.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <uv.h>

#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "common/utils/content_key.h"
#include "common/utils/crypto_util.h"
#include "core/processing/ipc_client_channel.h"
#include "core/processing/ipc_client_channel_impl.h"
#include "core/threading/event_loop.h"
#include "core/threading/looper_thread.h"
#include "core/threading/uv_handle.h"
#include "platform/named_pipe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace hbtest {

inline const std::string kTestKey = "0123456789ABCDEF0123456789ABCDEF";
inline const std::string kTestIv = "FEDCBA9876543210";

class IpcTest : public ::testing::Test {
 protected:
  IpcTest() {
    platform::pipe::internal::SetPipeDirectoryForTesting(temp_.File("pipes"));
    EXPECT_TRUE(util::crypto::SetContentKey(kTestKey, kTestIv));
    base::threading::LooperThread::InitializeLoopers("ipc");
  }
  ~IpcTest() override {
    base::threading::LooperThread::UnInitializeLoopers();
    base::processing::internal::SetIpcTimeoutMsForTesting(10000);
    util::crypto::ClearContentKeyForTesting();
    platform::pipe::internal::SetPipeDirectoryForTesting("");
  }

  static std::shared_ptr<base::threading::Looper> Io() {
    return base::threading::LooperThread::IOLooper();
  }
  static std::shared_ptr<base::threading::Looper> Worker() {
    return base::threading::LooperThread::WorkerLooper();
  }

  TempDir temp_;
};

// Records "connected", "message:<type>", "disconnected" in arrival order.
class RecordingDelegate : public base::processing::IPCClientChannel::Delegate {
 public:
  void OnConnected(base::processing::IPCClientChannel*) override { events.Add("connected"); }
  void OnMessage(base::processing::IPCClientChannel*,
                 std::shared_ptr<base::processing::IPCMessage> message) override {
    events.Add("message:" + std::to_string(message->type()));
    messages.Add(std::move(message));
  }
  void OnDisconnected(base::processing::IPCClientChannel*) override { events.Add("disconnected"); }

  bool WaitFor(const std::string& event) {
    return events.WaitFor([&](const std::string& e) { return e == event; }).has_value();
  }
  size_t Count(const std::string& event) const {
    size_t count = 0;
    for (const auto& e : events.values()) count += e == event;
    return count;
  }

  Recorder<std::string> events;
  Recorder<std::shared_ptr<base::processing::IPCMessage>> messages;
};

// Runs fn on looper's thread and waits for it.
template <typename Fn>
auto RunOn(const std::shared_ptr<base::threading::Looper>& looper, Fn fn) -> decltype(fn()) {
  std::packaged_task<decltype(fn())()> task(std::move(fn));
  auto result = task.get_future();
  looper->PostRunnable([&task] { task(); }, 0);
  return result.get();
}

// An accepting end over a connected socket `fd`, as a host that accepts
// pipes itself makes one: the pipe from NewUvHandle on the work looper.
inline std::shared_ptr<base::processing::IPCClientChannel> AcceptedChannel(
    int fd, const std::shared_ptr<base::threading::Looper>& work,
    const std::shared_ptr<base::threading::Looper>& callback) {
  uv_pipe_t* pipe = RunOn(work, [&] {
    uv_loop_t* loop = base::threading::EventLoopOf(work.get());
    auto* accepted = base::threading::NewUvHandle<uv_pipe_t>(loop, nullptr);
    uv_pipe_init(loop, accepted, 0);
    uv_pipe_open(accepted, fd);
    return accepted;
  });
  auto request = std::make_unique<base::processing::IPCClientChannel::Request>();
  request->pipe = pipe;
  return base::processing::CreateIPCClientChannel(std::move(request), work, callback);
}

// An accepting end over one side of a socket pair; the other side is the
// raw peer the test scripts.
inline std::shared_ptr<base::processing::IPCClientChannel> AcceptOverSocketPair(
    const std::shared_ptr<base::threading::Looper>& work,
    const std::shared_ptr<base::threading::Looper>& callback, int* peer_fd) {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  *peer_fd = fds[1];
  return AcceptedChannel(fds[0], work, callback);
}

// The socket address of a path.
inline sockaddr_un UnixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// A pipe's socket file in the test's pipe directory.
inline std::string MappedPath(const std::string& name) {
  std::string mapped;
  EXPECT_EQ(platform::pipe::MapPipePath(platform::pipe::kPipePrefix + name, &mapped), 0);
  return mapped;
}

// AES-256-CTR under the test pair, as a connecting end answers a challenge.
inline std::string EncryptWithTestPair(const std::string& text) {
  std::string out(text.size(), '\0');
  util::crypto::EncryptCTR(
      reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()),
      reinterpret_cast<const uint8_t*>(kTestKey.data()),
      reinterpret_cast<const uint8_t*>(kTestIv.data()), reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

// ---- Raw frames on a descriptor ----

inline std::string RawFrame(uint32_t type, uint32_t id, uint32_t flags, const std::string& body) {
  uint32_t header[4] = {static_cast<uint32_t>(body.size()), id, type, flags};
  return std::string(reinterpret_cast<const char*>(header), sizeof(header)) + body;
}

inline std::string StringField(const std::string& text) {
  uint32_t length = static_cast<uint32_t>(text.size());
  return std::string(reinterpret_cast<const char*>(&length), 4) + text;
}

inline void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads exactly n bytes; fewer when the peer closes or nothing comes for a
// long wait.
inline std::string ReadExactly(int fd, size_t n) {
  std::string out;
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kLongWait).count())) <= 0) break;
    char buffer[4096];
    ssize_t got = read(fd, buffer, std::min(sizeof(buffer), n - out.size()));
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  return out;
}

// One whole frame: header fields and body.
struct RawMessage {
  uint32_t body_len = 0, id = 0, type = 0, flags = 0;
  std::string body;
  size_t size() const { return 16 + body.size(); }
};

inline RawMessage ReadFrame(int fd) {
  RawMessage frame;
  std::string header = ReadExactly(fd, 16);
  if (header.size() != 16) return frame;
  std::memcpy(&frame.body_len, header.data(), 16);
  frame.body = ReadExactly(fd, frame.body_len);
  return frame;
}

// Logs an accepting end in over a raw descriptor, as a connecting end would;
// true once the result frame has come.
inline bool RawLogIn(int fd) {
  const std::string hello("\x01\x01", 2);
  WriteAll(fd, RawFrame(0, 1, 1, hello));
  RawMessage negotiation = ReadFrame(fd);
  if (negotiation.size() != 46) return false;
  WriteAll(fd,
           RawFrame(0, 2, 1, hello + StringField(EncryptWithTestPair(negotiation.body.substr(6)))));
  return ReadFrame(fd).size() == 18;
}

// True once the peer has closed its end (read gives end of file).
inline bool PeerClosed(int fd) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kLongWait).count())) <= 0) {
      return false;
    }
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got <= 0) return true;
  }
}

}  // namespace hbtest

#endif  // TESTS_CORE_PROCESSING_IPC_TEST_SUPPORT_H_
