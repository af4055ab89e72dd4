#ifndef TESTS_CORE_XMPP_XMPP_TEST_PEER_H_
#define TESTS_CORE_XMPP_XMPP_TEST_PEER_H_

// The server side of TLS for the XMPP peers of the tests: OpenSSL 3 over the
// blocking socket of a LoopbackServer connection, with the test CA's
// localhost certificate, so a peer can turn to TLS in the middle of its
// script (STARTTLS). Every read waits at most the peer wait.

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <string>

#include "tests/support/loopback_server.h"

namespace hbtest {

inline std::string TestCert(const std::string& name) {
  return std::string(HB_TEST_CERT_DIR) + "/" + name;
}

class TlsServerSide {
 public:
  explicit TlsServerSide(ServerConnection& connection) {
    timeval limit{static_cast<time_t>(kPeerWait.count()), 0};
    setsockopt(connection.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_ ||
        SSL_CTX_use_certificate_chain_file(context_, TestCert("localhost.pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, TestCert("localhost.key").c_str(),
                                    SSL_FILETYPE_PEM) != 1) {
      return;
    }
    ssl_ = SSL_new(context_);
    if (ssl_) SSL_set_fd(ssl_, connection.fd());
  }
  ~TlsServerSide() {
    if (ssl_) SSL_free(ssl_);
    if (context_) SSL_CTX_free(context_);
  }
  TlsServerSide(const TlsServerSide&) = delete;
  TlsServerSide& operator=(const TlsServerSide&) = delete;

  bool Accept() { return ssl_ && SSL_accept(ssl_) == 1; }

  // Reads until the received text holds `text`; everything read is kept.
  bool ReadUntil(const std::string& text) {
    while (received_.find(text) == std::string::npos) {
      char buffer[4096];
      int n = SSL_read(ssl_, buffer, sizeof(buffer));
      if (n <= 0) return false;
      received_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  bool Write(const std::string& bytes) {
    return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
           static_cast<int>(bytes.size());
  }
  const std::string& received() const { return received_; }

 private:
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string received_;
};

}  // namespace hbtest

#endif  // TESTS_CORE_XMPP_XMPP_TEST_PEER_H_
