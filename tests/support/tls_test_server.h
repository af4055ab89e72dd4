#ifndef TESTS_SUPPORT_TLS_TEST_SERVER_H_
#define TESTS_SUPPORT_TLS_TEST_SERVER_H_

// The server side of TLS inside a LoopbackServer script step, on memory
// BIOs over the step's socket, so a test decides what leaves in which write:
//
//   LoopbackServer server(ServerScript().Run([&](ServerConnection& c) {
//     hbtest::TlsServerSession tls(c, {"localhost"});
//     if (!tls.Handshake(/*hold_last_flight=*/true)) return;
//     tls.Send("hello");  // leaves in one write with the last flight
//   }));
//
// The certificates are the test set (HB_TEST_CERT_DIR). Thread-compatible:
// a session lives on its connection's thread.

#include <openssl/ssl.h>

#include <string>

#include "tests/support/loopback_server.h"

namespace hbtest {

struct TlsServerOptions {
  std::string cert = "localhost";  // a file of the test set, without ".pem"
  int min_version = TLS1_2_VERSION;
  int max_version = TLS1_3_VERSION;
  bool require_client_cert = false;
};

class TlsServerSession {
 public:
  TlsServerSession(ServerConnection& connection, const TlsServerOptions& options);
  ~TlsServerSession();
  TlsServerSession(const TlsServerSession&) = delete;
  TlsServerSession& operator=(const TlsServerSession&) = delete;

  // Until the handshake completes; false on failure or end of stream. With
  // `hold_last_flight` the server's last records wait for the next Send.
  bool Handshake(bool hold_last_flight = false);
  // Encrypts and writes, together with any held records, in one write.
  bool Send(const std::string& plaintext);
  // Plaintext until `n` bytes have arrived; shorter on failure or close.
  std::string Read(size_t n);
  // Sends a KeyUpdate that asks the peer to update too, then reads until the
  // peer's KeyUpdate has arrived; false if it does not come.
  bool RequestKeyUpdateAndWaitForAnswer();
  // Sends close_notify; the socket stays open.
  bool CloseNotify();
  // Writes raw bytes past the engine (a broken record).
  bool SendRaw(const std::string& bytes) { return connection_.SendAll(bytes); }

  // The name the client sent for SNI; empty when it sent none.
  const std::string& server_name() const { return server_name_; }
  const char* version() const { return SSL_get_version(ssl_); }

 private:
  static void OnMessage(int write_p, int version, int content_type, const void* buf, size_t len,
                        SSL* ssl, void* arg);
  bool FeedSome();
  bool Flush();

  ServerConnection& connection_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO* incoming_ = nullptr;
  BIO* outgoing_ = nullptr;
  std::string held_;
  std::string server_name_;
  int peer_key_updates_ = 0;
};

}  // namespace hbtest

#endif  // TESTS_SUPPORT_TLS_TEST_SERVER_H_
