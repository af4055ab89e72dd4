#ifndef CORE_NET_TLS_TCP_CONNECTION_IMPL_H_
#define CORE_NET_TLS_TCP_CONNECTION_IMPL_H_

// A TCP connection that can start TLS over its socket (or its proxy
// tunnel). Until TlsHandshake it is exactly a TcpNetConnectionImpl; from
// then on every sent byte is encrypted and every received byte decrypted.
//
//   connection->Connect(ip, &address);   // delegate: OnConnected
//   connection->TlsHandshake();          // delegate: OnTlsHandshaked
//   connection->Send(plaintext);         // leaves as TLS records
//
// The destination for SNI and the certificate check is the properties'
// host. A TLS failure ends the connection with -301 (detail -999), the
// peer's close_notify with (0, -72), neither waiting for TCP.
//
// Internal (not exported). Looper-bound, as TcpNetConnectionImpl.

#include <memory>
#include <vector>

#include "core/net/ssl_client.h"
#include "core/net/tcp_net_connection_impl.h"

namespace base::net {

class TlsTcpConnectionImpl : public TcpNetConnectionImpl {
 public:
  TlsTcpConnectionImpl(std::shared_ptr<NetConnectionProperties> properties,
                       std::weak_ptr<NetConnection::Delegate> delegate);
  ~TlsTcpConnectionImpl() override;

  void DoTlsHandshake() override;
  void DoSend(std::shared_ptr<std::vector<uint8_t>> data) override;
  bool HandleDataReceived(uint8_t* data, unsigned long long len) override;

  bool tls_ready() const { return tls_ready_; }

 private:
  // The TLS client's host. A member of its own: its OnFailed is not the
  // proxy client's, which the connection already answers.
  class TlsHost final : public SSLClient::Host {
   public:
    explicit TlsHost(TlsTcpConnectionImpl* connection) : connection_(connection) {}
    void SendCipherData(std::shared_ptr<std::vector<uint8_t>> data) override;
    void OnHandshakeDone() override;
    void OnPlainData(std::shared_ptr<std::vector<uint8_t>> data) override;
    void OnFailed() override;
    void OnPeerClosed() override;

   private:
    TlsTcpConnectionImpl* const connection_;
  };

  TlsHost tls_host_{this};
  std::unique_ptr<SSLClient> tls_client_;
  bool tls_ready_ = false;  // the handshake is done
};

}  // namespace base::net

#endif  // CORE_NET_TLS_TCP_CONNECTION_IMPL_H_
