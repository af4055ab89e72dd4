/*
 * Implements a client socket whose constructor parses an address literal, creates the socket and
 * connects. Callers check connected() first, then send, read or wait for the peer's close. The
 * reading calls poll before recv, which is what bounds their wait on a blocking descriptor.
 */
#include "tests/support/blocking_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hbtest {

// Tries IPv4 and then IPv6 in the same zeroed storage. inet_pton accepts literals only, so a host
// name gives false and no lookup happens.
bool MakeSocketAddress(const std::string& address, int port, sockaddr_storage* out,
                       socklen_t* len) {
  *out = sockaddr_storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(out);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    *len = sizeof(*v4);
    return true;
  }
  if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    *len = sizeof(*v6);
    return true;
  }
  return false;
}

// A bad literal or a failed socket call leaves fd_ at -1; a refused connect leaves a valid fd_
// with connected_ false, and the destructor closes it.
BlockingSocket::BlockingSocket(const std::string& address, int port) {
  sockaddr_storage storage;
  socklen_t len = 0;
  if (!MakeSocketAddress(address, port, &storage, &len)) return;
  fd_ = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  int one = 1;
  // Without this, small writes could be held back until earlier data is acknowledged.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&storage), len) == 0;
}

BlockingSocket::~BlockingSocket() {
  if (fd_ >= 0) close(fd_);
}

bool BlockingSocket::SendAll(const void* data, size_t len) {
  auto* bytes = static_cast<const char*>(data);
  // send may take only part of the data, so the loop goes on from the first unsent byte.
  while (len > 0) {
    ssize_t n = send(fd_, bytes, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

std::string BlockingSocket::ReadSome(std::chrono::milliseconds timeout) {
  pollfd pfd{fd_, POLLIN, 0};
  if (poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) return "";
  char buffer[65536];
  ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

bool BlockingSocket::WaitForClose(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{fd_, POLLIN, 0};
    // Polls in slices of at most 100 ms so that the deadline is looked at regularly; the wait can
    // overrun by about one slice.
    if (poll(&pfd, 1, 100) < 0) return false;
    if (pfd.revents == 0) continue;
    char buffer[4096];
    ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
    // An error such as a connection reset counts as closed, like end of stream.
    if (n <= 0) return true;
  }
  return false;
}

}  // namespace hbtest
