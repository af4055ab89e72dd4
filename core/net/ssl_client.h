#ifndef CORE_NET_SSL_CLIENT_H_
#define CORE_NET_SSL_CLIENT_H_

// Internal: the client side of TLS over bytes that its Host (the
// connection) carries; the engine never touches a socket. Not exported.
//
//   client->StartHandshake();          // records leave through SendCipherData
//   client->Feed(received, len);       // OnHandshakeDone, then OnPlainData
//   client->Write(plaintext);
//
// Looper-bound: every call comes on the connection's looper thread, and
// every Host call is made from inside one of the client's calls. After
// OnFailed or OnPeerClosed the client reports nothing more. The Host owns
// the client and must not destroy it from inside a Host call.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace base::net {

class SSLClient {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    // TLS records for the peer.
    virtual void SendCipherData(std::shared_ptr<std::vector<uint8_t>> data) = 0;
    // Once, when the handshake has completed.
    virtual void OnHandshakeDone() = 0;
    // Decrypted bytes, after OnHandshakeDone.
    virtual void OnPlainData(std::shared_ptr<std::vector<uint8_t>> data) = 0;
    // The handshake, a record or an encrypted write failed.
    virtual void OnFailed() = 0;
    // The peer closed TLS (close_notify).
    virtual void OnPeerClosed() = 0;
  };

  virtual ~SSLClient() = default;
  virtual void StartHandshake() = 0;
  // Plaintext to encrypt and send; an empty buffer does nothing.
  virtual void Write(std::shared_ptr<std::vector<uint8_t>> data) = 0;
  // TLS bytes received from the peer, valid only during the call.
  virtual void Feed(const uint8_t* data, size_t len) = 0;
};

}  // namespace base::net

#endif  // CORE_NET_SSL_CLIENT_H_
