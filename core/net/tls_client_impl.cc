#include "core/net/tls_client_impl.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>

#include "common/log/logging.h"
#include "core/net/escape_for_log.h"
#include "core/net/ssl_context.h"

namespace base::net {
namespace {

constexpr size_t kMaxIssuerName = 255;

bool IsIpLiteral(const std::string& host) {
  in6_addr address;
  return inet_pton(AF_INET, host.c_str(), &address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// The first queued engine error, as text; whether any queued error is a
// failed certificate verification. Empties the queue.
std::string TakeEngineErrors(bool* verify_failed) {
  *verify_failed = false;
  unsigned long first = 0;
  while (unsigned long error = ERR_get_error()) {
    if (first == 0) first = error;
    if (ERR_GET_LIB(error) == ERR_LIB_SSL &&
        ERR_GET_REASON(error) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
      *verify_failed = true;
    }
  }
  if (first == 0) return "no engine error";
  char text[256];
  ERR_error_string_n(first, text, sizeof(text));
  return text;
}

// The server's own certificate, also after it failed verification (the
// engine keeps it as the session's peer only once verified). Owned by the
// caller.
X509* PeerLeaf(SSL* ssl) {
  if (X509* verified = SSL_get1_peer_certificate(ssl)) return verified;
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
  if (chain == nullptr || sk_X509_num(chain) == 0) return nullptr;
  X509* leaf = sk_X509_value(chain, 0);
  X509_up_ref(leaf);
  return leaf;
}

}  // namespace

TLSClientImpl::TLSClientImpl(Host* host, const std::string& server_name) : host_(host) {
  SSL_CTX* ctx = SSLCtxCreate();
  if (ctx == nullptr) return;
  ssl_ = SSL_new(ctx);
  incoming_ = BIO_new(BIO_s_mem());
  outgoing_ = BIO_new(BIO_s_mem());
  if (ssl_ == nullptr || incoming_ == nullptr || outgoing_ == nullptr) {
    BIO_free(incoming_);
    BIO_free(outgoing_);
    SSL_free(ssl_);
    ssl_ = nullptr;
    ERR_clear_error();
    return;
  }
  SSL_set_info_callback(ssl_, &TLSClientImpl::OnSSLInfoCallback);
  SSL_set_app_data(ssl_, this);
  SSL_set_bio(ssl_, incoming_, outgoing_);
  SSL_set_connect_state(ssl_);
  SetUpPeerCheck(server_name);
}

TLSClientImpl::~TLSClientImpl() {
  if (ssl_ == nullptr) return;
  SSL_set_app_data(ssl_, nullptr);
  SSL_set_info_callback(ssl_, nullptr);
  // The close_notify stays in the outgoing BIO: nothing more is sent.
  if (reported_done_) SSL_shutdown(ssl_);
  SSL_free(ssl_);
  ERR_clear_error();
}

void TLSClientImpl::SetUpPeerCheck(const std::string& server_name) {
  bool literal = IsIpLiteral(server_name);
  if (!literal && !server_name.empty()) SSL_set_tlsext_host_name(ssl_, server_name.c_str());
  // The context's own mode, fixed when it was built, decides; never the
  // live switch.
  if ((SSL_CTX_get_verify_mode(SSL_get_SSL_CTX(ssl_)) & SSL_VERIFY_PEER) == 0) return;
  if (literal) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), server_name.c_str());
  } else {
    SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(ssl_, server_name.c_str());
  }
}

void TLSClientImpl::StartHandshake() {
  if (ssl_ == nullptr) {
    Fail();
    return;
  }
  LoopHandShake();
}

void TLSClientImpl::Feed(const uint8_t* data, size_t len) {
  if (ssl_ == nullptr) {
    Fail();
    return;
  }
  if (ended_) return;
  size_t written = 0;
  if (len > 0 && BIO_write_ex(incoming_, data, len, &written) != 1) {
    HB_LOG_ERROR << "TLS input could not be buffered";
    Fail();
    return;
  }
  if (!reported_done_) {
    LoopHandShake();
  } else {
    ReadPlaintext();
  }
}

void TLSClientImpl::Write(std::shared_ptr<std::vector<uint8_t>> data) {
  // An empty write would answer 0, which reads as a failure.
  if (ssl_ == nullptr || ended_ || data == nullptr || data->empty()) return;
  ERR_clear_error();
  size_t written = 0;
  if (SSL_write_ex(ssl_, data->data(), data->size(), &written) != 1) {
    bool verify_failed = false;
    HB_LOG_ERROR << "TLS write failed: " << TakeEngineErrors(&verify_failed);
    Fail();
    return;
  }
  Flush();
}

void TLSClientImpl::LoopHandShake() {
  ERR_clear_error();
  int result = SSL_do_handshake(ssl_);
  if (result == 1) {
    // The client's last flight (TLS 1.3's Finished) leaves now, then the
    // host hears of the handshake, then of any data glued to it.
    Flush();
    if (!reported_done_) {
      reported_done_ = true;
      host_->OnHandshakeDone();
    }
    if (!ended_) ReadPlaintext();
    return;
  }
  int error = SSL_get_error(ssl_, result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ||
      error == SSL_ERROR_WANT_X509_LOOKUP) {
    Flush();
    return;
  }
  LogHandshakeFailure();
  Flush();  // the alert, if the engine wrote one
  Fail();
}

void TLSClientImpl::LogHandshakeFailure() {
  bool verify_failed = false;
  std::string engine_text = TakeEngineErrors(&verify_failed);
  if (verify_failed) {
    if (X509* peer = PeerLeaf(ssl_)) {
      char issuer[kMaxIssuerName + 1] = {};
      if (X509_NAME_get_text_by_NID(X509_get_issuer_name(peer), NID_commonName, issuer,
                                    sizeof(issuer)) > 0) {
        HB_LOG_ERROR << EscapeForLog(std::string_view(issuer, strnlen(issuer, kMaxIssuerName)));
      }
      X509_free(peer);
    }
  }
  long verify_result = SSL_get_verify_result(ssl_);
  if (verify_result != X509_V_OK) {
    engine_text += std::string(" (") + X509_verify_cert_error_string(verify_result) + ")";
  }
  HB_LOG_ERROR << engine_text;
  ERR_clear_error();
}

void TLSClientImpl::ReadPlaintext() {
  for (;;) {
    size_t buffered = std::max(BIO_ctrl_pending(incoming_), static_cast<size_t>(SSL_pending(ssl_)));
    if (buffered == 0 && SSL_has_pending(ssl_) == 0) break;
    auto plain = std::make_shared<std::vector<uint8_t>>(std::min(buffered, kChunkBytes));
    if (plain->empty()) plain->resize(kChunkBytes);
    ERR_clear_error();
    size_t read = 0;
    if (SSL_read_ex(ssl_, plain->data(), plain->size(), &read) == 1) {
      plain->resize(read);
      host_->OnPlainData(std::move(plain));
      if (ended_) return;
      continue;
    }
    int error = SSL_get_error(ssl_, 0);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) break;
    Flush();
    if (error == SSL_ERROR_ZERO_RETURN) {
      ended_ = true;
      host_->OnPeerClosed();
      return;
    }
    bool verify_failed = false;
    HB_LOG_ERROR << "TLS read failed: " << TakeEngineErrors(&verify_failed);
    Fail();
    return;
  }
  // Answers to post-handshake messages (a key update) leave at once.
  AnswerKeyUpdate();
  Flush();
}

// OpenSSL answers a KeyUpdate that asks for one only with the next write;
// a client with nothing to write would leave the server waiting.
void TLSClientImpl::AnswerKeyUpdate() {
  if (SSL_version(ssl_) != TLS1_3_VERSION || SSL_get_key_update_type(ssl_) == SSL_KEY_UPDATE_NONE) {
    return;
  }
  ERR_clear_error();
  if (SSL_key_update(ssl_, SSL_KEY_UPDATE_NOT_REQUESTED) != 1 || SSL_do_handshake(ssl_) != 1) {
    ERR_clear_error();  // the next write sends it instead
  }
}

void TLSClientImpl::Flush() {
  size_t pending = BIO_ctrl_pending(outgoing_);
  while (pending > 0) {
    auto records = std::make_shared<std::vector<uint8_t>>(std::min(pending, kChunkBytes));
    size_t read = 0;
    if (BIO_read_ex(outgoing_, records->data(), records->size(), &read) != 1 || read == 0) break;
    records->resize(read);
    host_->SendCipherData(std::move(records));
    pending = BIO_ctrl_pending(outgoing_);
  }
}

void TLSClientImpl::Fail() {
  if (ended_) return;
  ended_ = true;
  host_->OnFailed();
}

void TLSClientImpl::OnSSLInfoCallback(const SSL* ssl, int where, int ret) {
  if ((where & SSL_CB_HANDSHAKE_DONE) == 0) return;
  auto* self = static_cast<TLSClientImpl*>(SSL_get_app_data(ssl));
  if (self == nullptr || self->handshake_done_) return;
  HB_LOG_INFO << "Handshake done.";
  self->handshake_done_ = true;
}

}  // namespace base::net
