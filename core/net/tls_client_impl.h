#ifndef CORE_NET_TLS_CLIENT_IMPL_H_
#define CORE_NET_TLS_CLIENT_IMPL_H_

// Internal: the SSLClient over the shared context, with one memory BIO for
// each direction. Not exported. Looper-bound, as SSLClient.

#include <openssl/ssl.h>

#include <string>

#include "core/net/ssl_client.h"

namespace base::net {

class TLSClientImpl final : public SSLClient {
 public:
  // Plaintext and records move in chunks of at most this many bytes.
  static constexpr size_t kChunkBytes = 16384;

  // `server_name` is the destination host: a name is sent for SNI and
  // checked against the certificate; an IP literal is sent no SNI and
  // checked as an address. Without the shared context the client has no
  // engine object and every operation fails. `host` must outlive the client.
  TLSClientImpl(Host* host, const std::string& server_name);
  ~TLSClientImpl() override;
  TLSClientImpl(const TLSClientImpl&) = delete;
  TLSClientImpl& operator=(const TLSClientImpl&) = delete;

  void StartHandshake() override;
  void Write(std::shared_ptr<std::vector<uint8_t>> data) override;
  void Feed(const uint8_t* data, size_t len) override;

 private:
  static void OnSSLInfoCallback(const SSL* ssl, int where, int ret);

  void SetUpPeerCheck(const std::string& server_name);
  void LoopHandShake();
  void ReadPlaintext();
  void AnswerKeyUpdate();
  void Flush();
  void Fail();
  void LogHandshakeFailure();

  bool handshake_done_ = false;  // set by the engine's info callback
  bool reported_done_ = false;   // OnHandshakeDone has been called
  bool ended_ = false;           // OnFailed or OnPeerClosed has been called
  Host* const host_;
  SSL* ssl_ = nullptr;
  BIO* incoming_ = nullptr;  // owned by ssl_
  BIO* outgoing_ = nullptr;  // owned by ssl_
};

}  // namespace base::net

#endif  // CORE_NET_TLS_CLIENT_IMPL_H_
