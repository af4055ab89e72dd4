#ifndef TESTS_SUPPORT_LOOPBACK_SERVER_H_
#define TESTS_SUPPORT_LOOPBACK_SERVER_H_

// A scriptable TCP peer on loopback for the networking tests. It listens on
// a loopback address (127.0.0.1, ::1 or another 127.0.0.0/8 address) on an
// ephemeral port, on a thread of its own, with plain sockets; every accepted
// connection runs a script on a thread of its own and records what it
// received:
//
//   hbtest::LoopbackServer server(hbtest::ServerScript()
//                                     .ReadUntil("\r\n\r\n")
//                                     .SendGlued("HTTP/1.1 200 OK\r\n...\r\n\r\n")
//                                     .Send("body")   // one write with the answer
//                                     .Close());
//   ... connect to server.address(), server.port() ...
//   ASSERT_TRUE(server.WaitForScriptDone(0));
//   EXPECT_EQ(server.Received(0), "GET / HTTP/1.1\r\n...");
//
// A script that ends without Close or Reset keeps reading (and recording)
// until the peer closes or the server stops. Every wait is bounded (by
// kPeerWait, or the step's own time), sends use MSG_NOSIGNAL, and the
// destructor stops the server and joins its threads, so a test's teardown
// always ends it.
//
// Thread safety: every public method may be called from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

namespace hbtest {

// The longest any step waits for its peer.
inline constexpr std::chrono::seconds kPeerWait = kLongWait;

class LoopbackServer;
class ServerConnection;

// The steps one accepted connection runs, in order.
class ServerScript {
 public:
  // Reads until n more bytes have arrived.
  ServerScript& Read(size_t n);
  // Reads until the bytes after those already consumed hold `text`;
  // consumes through its end.
  ServerScript& ReadUntil(std::string text);
  // Sends the bytes, together with any glued bytes before them.
  ServerScript& Send(std::string bytes);
  // Holds the bytes back to go out in one write with the next Send, so an
  // answer and the data after it arrive in one read.
  ServerScript& SendGlued(std::string bytes);
  // Reads n bytes and sends them back; without n, echoes until the peer closes.
  ServerScript& Echo(size_t n);
  ServerScript& Echo();
  // Reads nothing for this long, so the peer's writes back up.
  ServerScript& StopReading(std::chrono::milliseconds duration);
  // Waits this long before the next step.
  ServerScript& Wait(std::chrono::milliseconds duration);
  // Waits until the test calls Release (or the server stops).
  ServerScript& Hold();
  // Closes the socket (FIN); the script ends.
  ServerScript& Close();
  // Closes with SO_LINGER 0, so the peer gets a reset; the script ends.
  ServerScript& Reset();
  // A step of the test's own on the connection (a TLS server, a parser).
  ServerScript& Run(std::function<void(ServerConnection&)> step);

 private:
  friend class ServerConnection;
  std::vector<std::function<bool(ServerConnection&)>> steps_;
};

// One accepted connection, as a Run step sees it. Its thread only.
class ServerConnection {
 public:
  int fd() const { return fd_; }
  // Reads what is there (waiting at most kPeerWait for something) into the
  // record; false on end of stream, error, time-out or stop.
  bool ReadSome();
  // Bytes received and not yet consumed by a step; Consume takes n of them.
  std::string Unconsumed() const;
  void Consume(size_t n);
  // Writes every byte; false on error or stop.
  bool SendAll(const std::string& bytes);
  // Waits, interrupted by Stop; false when the server is stopping.
  bool Sleep(std::chrono::milliseconds duration);
  bool stopping() const;
  bool released() const;

 private:
  friend class LoopbackServer;
  friend class ServerScript;
  struct Record;
  ServerConnection(int fd, LoopbackServer* server, Record* record)
      : fd_(fd), server_(server), record_(record) {}
  void RunScript(const ServerScript& script);
  void CloseSocket(bool reset);
  bool WaitFor(short events, std::chrono::milliseconds limit);

  int fd_;
  LoopbackServer* server_;
  Record* record_;
  size_t consumed_ = 0;
  std::string glued_;
};

class LoopbackServer {
 public:
  using ScriptFor = std::function<ServerScript(size_t connection_index)>;

  // Every accepted connection runs `script`.
  explicit LoopbackServer(ServerScript script, std::string address = "127.0.0.1");
  // Connection i (0 first) runs script_for(i).
  explicit LoopbackServer(ScriptFor script_for, std::string address = "127.0.0.1");
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  const std::string& address() const { return address_; }
  int port() const { return port_; }

  size_t accepted() const;
  // Bytes connection i has received so far.
  std::string Received(size_t connection_index) const;
  bool WaitForAccepted(size_t count) const;
  bool WaitForReceived(size_t connection_index, size_t bytes) const;
  // The script of connection i has ended and its socket is closed.
  bool WaitForScriptDone(size_t connection_index) const;
  // Opens every Hold step, those still to come included.
  void Release();
  // Stops listening, interrupts every step, joins every thread. Idempotent.
  void Stop();

  // A port of `address` on which nothing listens, for the rest of the
  // process (its socket stays bound and is never closed).
  static int ClosedPort(const std::string& address = "127.0.0.1");

 private:
  friend class ServerConnection;
  void Listen();
  void AcceptLoop();
  ServerConnection::Record* RecordAt(size_t index) const;
  template <typename Predicate>
  bool WaitUntil(Predicate predicate) const;

  ScriptFor script_for_;
  std::string address_;
  int port_ = 0;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> released_{false};
  std::thread accept_thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::unique_ptr<ServerConnection::Record>> records_;  // guarded by mutex_
  std::vector<std::thread> connection_threads_;                     // guarded by mutex_
};

}  // namespace hbtest

#endif  // TESTS_SUPPORT_LOOPBACK_SERVER_H_
