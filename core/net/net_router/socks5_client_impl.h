#ifndef CORE_NET_NET_ROUTER_SOCKS5_CLIENT_IMPL_H_
#define CORE_NET_NET_ROUTER_SOCKS5_CLIENT_IMPL_H_

// Internal: asks a SOCKS version 5 proxy (RFC 1928) for a tunnel, with
// username/password authentication (RFC 1929) when both are set. Not
// exported. Looper-bound, as NetRouterClient.

#include <cstdint>
#include <string>

#include "core/net/net_router/net_proxy_client.h"

namespace base::net {

class Socks5ClientImpl final : public NetProxyClient {
 public:
  enum State : int32_t {
    kNothingSent = 0,
    kHelloSent = 1,
    kAuthToSend = 2,
    kConnectToSend = 3,
    kAuthSent = 4,
    kConnectSent = 5,
    kTunnelUp = 6,
  };

  Socks5ClientImpl(Host* host, ProxyInfo info) : NetProxyClient(host, std::move(info)) {}

  void Connect() override;
  void OnData(const uint8_t* data, size_t len) override;

  int32_t state() const { return state_; }

 private:
  // The step function: acts on the state, with the bytes just received.
  void Process(const uint8_t* data, size_t len);
  void SendHello();
  void HandleHello(const uint8_t* data, size_t len);
  void SendAuth();
  void HandleSocks5Auth(const uint8_t* data, size_t len);
  void SendConnect();
  void HandleConnectBussinessServer(const uint8_t* data, size_t len);

  // False, with a line naming the field, when a length octet cannot hold it.
  bool FieldsFitLengthOctets();
  // Appends; false, after a line, while fewer than `needed` bytes are held.
  bool Buffer(const uint8_t* data, size_t len, size_t needed, bool log_short);
  uint8_t Held(size_t index) const { return static_cast<uint8_t>(buffer_[index]); }

  int32_t state_ = kNothingSent;
  std::string buffer_;
};

}  // namespace base::net

#endif  // CORE_NET_NET_ROUTER_SOCKS5_CLIENT_IMPL_H_
