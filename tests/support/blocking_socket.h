#ifndef TESTS_SUPPORT_BLOCKING_SOCKET_H_
#define TESTS_SUPPORT_BLOCKING_SOCKET_H_

// A plain blocking TCP client socket to a loopback peer, for tests that
// drive a protocol engine (a proxy client, a TLS client) without the
// library's connection:
//
//   hbtest::BlockingSocket socket("127.0.0.1", port);
//   ASSERT_TRUE(socket.connected());
//   socket.SendAll("hello");
//   std::string answer = socket.ReadSome();  // empty: closed, error or time-out
//
// Thread-compatible.

#include <sys/socket.h>

#include <chrono>
#include <string>

namespace hbtest {

// The socket address of an IPv4 or IPv6 literal and a port; false when the
// text is not a literal.
bool MakeSocketAddress(const std::string& address, int port, sockaddr_storage* out, socklen_t* len);

class BlockingSocket {
 public:
  BlockingSocket(const std::string& address, int port);
  ~BlockingSocket();
  BlockingSocket(const BlockingSocket&) = delete;
  BlockingSocket& operator=(const BlockingSocket&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // Every byte, without SIGPIPE; false on error.
  bool SendAll(const void* data, size_t len);
  bool SendAll(const std::string& bytes) { return SendAll(bytes.data(), bytes.size()); }
  // What arrives within `timeout` (kLongWait by default); empty on end of
  // stream, error or time-out.
  std::string ReadSome(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // True once the peer has closed (end of stream) within `timeout`,
  // discarding anything it sent before.
  bool WaitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace hbtest

#endif  // TESTS_SUPPORT_BLOCKING_SOCKET_H_
