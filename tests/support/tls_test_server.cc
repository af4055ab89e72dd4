/*
 * Runs OpenSSL's server side against two memory BIOs and moves the bytes to and from the
 * connection itself. FeedSome carries received bytes into the engine, and Flush carries its output
 * to the socket through held_. Handshake, Read and the wait for a key update share one pattern:
 * when OpenSSL wants input, flush, then feed, then try again. Records that Handshake holds back
 * leave with the next Flush, whichever method calls it.
 */
#include "tests/support/tls_test_server.h"

#include <openssl/err.h>

#include <vector>

namespace hbtest {
namespace {

constexpr int kKeyUpdateMessage = 24;  // TLS 1.3 handshake type

std::string CertPath(const std::string& name, const char* suffix) {
  return std::string(HB_TEST_CERT_DIR) + "/" + name + suffix;
}

}  // namespace

TlsServerSession::TlsServerSession(ServerConnection& connection, const TlsServerOptions& options)
    : connection_(connection) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_min_proto_version(ctx_, options.min_version);
  SSL_CTX_set_max_proto_version(ctx_, options.max_version);
  SSL_CTX_use_certificate_chain_file(ctx_, CertPath(options.cert, ".pem").c_str());
  SSL_CTX_use_PrivateKey_file(ctx_, CertPath(options.cert, ".key").c_str(), SSL_FILETYPE_PEM);
  SSL_CTX_load_verify_locations(ctx_, CertPath("ca", ".pem").c_str(), nullptr);
  if (options.require_client_cert) {
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  ssl_ = SSL_new(ctx_);
  incoming_ = BIO_new(BIO_s_mem());
  outgoing_ = BIO_new(BIO_s_mem());
  // ssl_ takes ownership of both BIOs here, so the destructor does not free them itself.
  SSL_set_bio(ssl_, incoming_, outgoing_);
  SSL_set_accept_state(ssl_);
  SSL_set_msg_callback(ssl_, &TlsServerSession::OnMessage);
  SSL_set_msg_callback_arg(ssl_, this);
}

TlsServerSession::~TlsServerSession() {
  SSL_free(ssl_);
  SSL_CTX_free(ctx_);
  // The error queue belongs to the thread, and entries left in it could mislead a later
  // SSL_get_error there.
  ERR_clear_error();
}

void TlsServerSession::OnMessage(int write_p, int version, int content_type, const void* buf,
                                 size_t len, SSL* ssl, void* arg) {
  auto* self = static_cast<TlsServerSession*>(arg);
  // write_p is 0 for a received message, and the first byte of a handshake message is its type.
  if (write_p == 0 && content_type == SSL3_RT_HANDSHAKE && len > 0 &&
      static_cast<const uint8_t*>(buf)[0] == kKeyUpdateMessage) {
    ++self->peer_key_updates_;
  }
}

bool TlsServerSession::FeedSome() {
  if (!connection_.ReadSome()) return false;
  std::string bytes = connection_.Unconsumed();
  connection_.Consume(bytes.size());
  return BIO_write(incoming_, bytes.data(), static_cast<int>(bytes.size())) ==
         static_cast<int>(bytes.size());
}

bool TlsServerSession::Flush() {
  std::vector<char> chunk(16384);
  int n;
  // New output goes behind the held bytes, so records leave in the order they were made: 100 bytes
  // held and 50 new reach SendAll as one string of 150.
  while ((n = BIO_read(outgoing_, chunk.data(), static_cast<int>(chunk.size()))) > 0) {
    held_.append(chunk.data(), static_cast<size_t>(n));
  }
  bool sent = held_.empty() || connection_.SendAll(held_);
  held_.clear();
  return sent;
}

bool TlsServerSession::Handshake(bool hold_last_flight) {
  for (;;) {
    int result = SSL_do_handshake(ssl_);
    if (result == 1) break;
    int error = SSL_get_error(ssl_, result);
    if (error != SSL_ERROR_WANT_READ) {
      Flush();  // the alert
      return false;
    }
    // Flush goes before FeedSome: the peer may be waiting for this output, and reading first could
    // leave both sides waiting.
    if (!Flush() || !FeedSome()) return false;
  }
  const char* name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name);
  server_name_ = name != nullptr ? name : "";
  if (hold_last_flight) {
    std::vector<char> chunk(16384);
    int n;
    // Moves the output into held_ as Flush does, but sends nothing.
    while ((n = BIO_read(outgoing_, chunk.data(), static_cast<int>(chunk.size()))) > 0) {
      held_.append(chunk.data(), static_cast<size_t>(n));
    }
    return true;
  }
  return Flush();
}

bool TlsServerSession::Send(const std::string& plaintext) {
  if (SSL_write(ssl_, plaintext.data(), static_cast<int>(plaintext.size())) <= 0) return false;
  return Flush();
}

std::string TlsServerSession::Read(size_t n) {
  std::string plain;
  std::vector<char> chunk(16384);
  // Whole chunks are appended, so the result can be longer than n: with n = 5, a record of 8 bytes
  // returns all 8.
  while (plain.size() < n) {
    int got = SSL_read(ssl_, chunk.data(), static_cast<int>(chunk.size()));
    if (got > 0) {
      plain.append(chunk.data(), static_cast<size_t>(got));
      continue;
    }
    if (SSL_get_error(ssl_, got) != SSL_ERROR_WANT_READ || !Flush() || !FeedSome()) break;
  }
  return plain;
}

bool TlsServerSession::RequestKeyUpdateAndWaitForAnswer() {
  if (SSL_key_update(ssl_, SSL_KEY_UPDATE_REQUESTED) != 1) return false;
  // SSL_key_update only schedules the message; SSL_do_handshake writes it into outgoing_.
  if (SSL_do_handshake(ssl_) != 1 || !Flush()) return false;
  std::vector<char> chunk(16384);
  for (;;) {
    int got = SSL_read(ssl_, chunk.data(), static_cast<int>(chunk.size()));
    // Checked before got, because SSL_read can process the peer's KeyUpdate and still return no
    // data.
    if (peer_key_updates_ > 0) return true;
    if (got > 0) continue;  // application data is not the answer
    if (SSL_get_error(ssl_, got) != SSL_ERROR_WANT_READ || !Flush() || !FeedSome()) return false;
  }
}

bool TlsServerSession::CloseNotify() {
  // The result is not needed: 0 only means that the peer's own close_notify has not arrived yet.
  SSL_shutdown(ssl_);
  return Flush();
}

}  // namespace hbtest
