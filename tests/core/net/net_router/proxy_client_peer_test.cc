// The proxy clients against real proxies (microsocks, tinyproxy) on
// loopback, over a plain socket, to an echo server of the test.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/net/net_router/net_proxy_client.h"
#include "tests/support/blocking_socket.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/proxy_peers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace base::net {
namespace {

// The factor 1000 turns a count of seconds into the milliseconds poll expects, so kLongWait has to
// stay a duration in seconds.
constexpr int kWaitMs = static_cast<int>(hbtest::kLongWait.count() * 1000);

// Returns a listening socket that the caller must close, or -1. A failed socket() needs no check
// of its own: bind then fails on the descriptor -1 and leads to the same result.
int ListenOn(const std::string& address, uint16_t port) {
  sockaddr_storage storage;
  socklen_t len = 0;
  if (!hbtest::MakeSocketAddress(address, port, &storage, &len)) return -1;
  int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// send may take only part of the data, so the loop advances by what was taken: of 4096 bytes with
// 1000 accepted, the next call offers 3096. MSG_NOSIGNAL turns a peer that has closed into an
// error return instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Echoes every connection on 127.0.0.1 and ::1, one port for both, so that
// "localhost" reaches it whichever family the proxy resolves it to.
class EchoServer {
 public:
  EchoServer() {
    // A port that was free when picked may be taken by now, or be free in one address family only.
    // Unless both binds succeed, whichever socket opened is closed and another port is tried;
    // after ten attempts listeners_ stays empty and ok() is false.
    for (int attempt = 0; attempt < 10 && listeners_.empty(); ++attempt) {
      port_ = hbtest::PeerProcess::PickFreePort();
      int v4 = ListenOn("127.0.0.1", port_);
      int v6 = ListenOn("::1", port_);
      if (v4 >= 0 && v6 >= 0) {
        listeners_ = {v4, v6};
        break;
      }
      if (v4 >= 0) close(v4);
      if (v6 >= 0) close(v6);
    }
    // poll skips negative descriptors, so without a pipe Run ends only through its timeout or a
    // poll error.
    if (pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    // Started last, since Run reads listeners_ and stop_ without a lock.
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoServer() {
    (void)!write(stop_[1], "x", 1);
    // The join comes before the closes because Run polls these descriptors until it returns; a
    // descriptor closed earlier could be reused by another part of the process.
    thread_.join();
    for (int fd : listeners_) close(fd);
    close(stop_[0]);
    close(stop_[1]);
  }
  uint16_t port() const { return port_; }
  bool ok() const { return listeners_.size() == 2; }

 private:
  // One thread serves everything. The poll set is rebuilt each round as stop pipe, listeners,
  // connections: with two listeners, index 0 is the pipe, 1 and 2 accept, and 3 is the first
  // connection.
  void Run() {
    std::vector<int> connections;
    for (;;) {
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}};
      for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
      for (int fd : connections) fds.push_back({fd, POLLIN, 0});
      // Ends on a byte in the pipe, on a poll error, or after kWaitMs without activity, so a
      // forgotten server does not run forever.
      if (poll(fds.data(), fds.size(), kWaitMs) <= 0 || fds[0].revents != 0) break;
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        if (i <= listeners_.size()) {
          int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
          // Joins connections but not the current fds, so it is first polled in the next round.
          if (fd >= 0) connections.push_back(fd);
          continue;
        }
        char buffer[4096];
        ssize_t n = recv(fds[i].fd, buffer, sizeof(buffer), 0);
        // Zero from recv means that the peer closed. Erasing from connections is fine in mid-loop,
        // because the loop walks the separate fds vector.
        if (n <= 0 || !SendAll(fds[i].fd, buffer, static_cast<size_t>(n))) {
          close(fds[i].fd);
          std::erase(connections, fds[i].fd);
        }
      }
    }
    for (int fd : connections) close(fd);
  }

  uint16_t port_ = 0;
  std::vector<int> listeners_;
  int stop_[2];
  std::thread thread_;
};

// Drives a client over a blocking socket to the proxy.
class SocketHost : public NetRouterClient::Host {
 public:
  explicit SocketHost(uint16_t proxy_port) : socket_("127.0.0.1", proxy_port) {}

  void Send(std::shared_ptr<std::vector<uint8_t>> data) override {
    socket_.SendAll(data->data(), data->size());
  }
  void OnFailed() override { ++failed; }
  void OnConnected() override { ++connected; }

  // Until the client reports, or the proxy closes or goes silent.
  void Handshake(NetRouterClient& client) {
    ASSERT_TRUE(socket_.connected());
    client.Connect();
    // Tested before the first read, so a client that already failed inside Connect does not leave
    // the test waiting on a silent proxy.
    while (failed + connected == 0) {
      std::string chunk = socket_.ReadSome();
      if (chunk.empty()) break;
      client.OnData(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    }
  }

  // Sends the text through the tunnel and reads as many bytes back, the
  // client's trailing bytes first.
  std::string Echo(NetRouterClient& client, const std::string& text) {
    // Bytes that arrived in the same read as the proxy's final answer were handed to the client,
    // not left in the socket. Skipping them would lose the start of the tunnel's data.
    std::vector<uint8_t> early = client.TakeTrailingBytes();
    std::string echoed(early.begin(), early.end());
    if (!socket_.SendAll(text)) return echoed;
    while (echoed.size() < text.size()) {
      std::string chunk = socket_.ReadSome();
      if (chunk.empty()) break;
      echoed += chunk;
    }
    return echoed;
  }

  // Counters and not flags, so that an outcome reported twice is noticed by the check in Tunnel.
  int failed = 0;
  int connected = 0;

 private:
  hbtest::BlockingSocket socket_;
};

// Runs each tunnel from a blocking socket through a real proxy process to the echo server. Tunnel
// selects the protocol by number: 1 for SOCKS5, 2 for HTTP CONNECT.
class ProxyClientPeerTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(echo_.ok()); }

  void StartMicrosocks(const std::string& user = "", const std::string& password = "") {
    ASSERT_TRUE(hbtest::StartMicrosocks(proxy_, dir_, user, password));
  }

  void StartTinyproxy(const std::string& user = "", const std::string& password = "") {
    ASSERT_TRUE(hbtest::StartTinyproxy(proxy_, dir_, echo_.port(), user, password));
  }

  // One handshake through the proxy; the echo of a text when the tunnel is up.
  std::string Tunnel(int type, const std::string& destination, const std::string& user = "",
                     const std::string& password = "") {
    // A new host for each call gives every tunnel its own proxy connection and zeroed counters. It
    // is declared before the client, which keeps a pointer to it, and so outlives it.
    SocketHost host(proxy_.port());
    auto client =
        CreateProxyClient(&host, ProxyInfo{type, destination, echo_.port(), user, password});
    host.Handshake(*client);
    EXPECT_LE(host.failed + host.connected, 1);
    // Covers both a reported failure and a handshake that ended without any report.
    if (host.connected != 1) return "failed";
    return host.Echo(*client, "through " + destination);
  }

  // Members are destroyed in reverse order: the proxy goes first, then the echo server it connects
  // to, then the directory it was started with.
  hbtest::TempDir dir_;
  EchoServer echo_;
  hbtest::PeerProcess proxy_;
};

TEST_F(ProxyClientPeerTest, MicrosocksTunnelsToEveryDestinationForm) {
  StartMicrosocks();
  // The three forms exercise the three SOCKS5 address types: IPv4, IPv6 and domain name. The
  // echoed text contains the destination, so each result belongs to its own round.
  for (const char* destination : {"127.0.0.1", "::1", "localhost"}) {
    EXPECT_EQ(Tunnel(1, destination), std::string("through ") + destination);
  }
}

TEST_F(ProxyClientPeerTest, MicrosocksWithPasswordChecksIt) {
  StartMicrosocks("alice", "s3cret");
  EXPECT_EQ(Tunnel(1, "127.0.0.1", "alice", "s3cret"), "through 127.0.0.1");
  {
    hbtest::LogCapture capture;
    EXPECT_EQ(Tunnel(1, "127.0.0.1", "alice", "wrong"), "failed");
    // The status value is left out of the pattern, since the protocol only says that a nonzero
    // status is a refusal.
    EXPECT_EQ(capture.Count(3, "socks5 auth ver:\\x01status:"), 1);
  }
  hbtest::LogCapture capture;
  EXPECT_EQ(Tunnel(1, "127.0.0.1"), "failed");
  // Without a password the client offers just "no authentication"; a server that insists on one
  // answers with method 0xff, none acceptable.
  EXPECT_EQ(capture.Count(3, "unsupport enc method:\\xff"), 1);
}

TEST_F(ProxyClientPeerTest, TinyproxyTunnelsToEveryDestinationForm) {
  StartTinyproxy();
  for (const char* destination : {"127.0.0.1", "::1", "localhost"}) {
    EXPECT_EQ(Tunnel(2, destination), std::string("through ") + destination);
  }
}

TEST_F(ProxyClientPeerTest, TinyproxyWithBasicAuthChecksIt) {
  StartTinyproxy("alice", "s3cret");
  EXPECT_EQ(Tunnel(2, "127.0.0.1", "alice", "s3cret"), "through 127.0.0.1");
  {
    // tinyproxy answers wrong credentials with 401, missing ones with 407.
    hbtest::LogCapture capture;
    EXPECT_EQ(Tunnel(2, "127.0.0.1", "alice", "wrong"), "failed");
    EXPECT_EQ(capture.Count(3, "http proxy connect status code:401"), 1);
  }
  hbtest::LogCapture capture;
  EXPECT_EQ(Tunnel(2, "127.0.0.1"), "failed");
  EXPECT_EQ(capture.Count(3, "http proxy connect status code:407"), 1);
}

}  // namespace
}  // namespace base::net
