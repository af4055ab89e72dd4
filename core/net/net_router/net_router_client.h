#ifndef CORE_NET_NET_ROUTER_NET_ROUTER_CLIENT_H_
#define CORE_NET_NET_ROUTER_NET_ROUTER_CLIENT_H_

// Internal: a client that asks a proxy for a tunnel, over a socket that its
// Host (the TCP connection) owns. Not exported.
//
//   client = CreateProxyClient(this, destination);  // this is the Host
//   client->Connect();
//   ... for every received chunk until OnConnected or OnFailed:
//   client->OnData(data, len);
//   ... after OnConnected returned:
//   std::vector<uint8_t> early = client->TakeTrailingBytes();  // tunnel bytes
//
// Looper-bound: every call comes on the connection's looper thread. The
// client reports OnConnected or OnFailed at most once, possibly from inside
// Connect or OnData; the Host must not destroy the client before that call
// has returned.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace base::net {

class NetRouterClient {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    // Bytes for the proxy.
    virtual void Send(std::shared_ptr<std::vector<uint8_t>> data) = 0;
    // The handshake failed.
    virtual void OnFailed() = 0;
    // The tunnel is up.
    virtual void OnConnected() = 0;
  };

  virtual ~NetRouterClient() = default;
  // Starts the handshake.
  virtual void Connect() = 0;
  // Bytes received from the proxy, valid only during the call.
  virtual void OnData(const uint8_t* data, size_t len) = 0;
  // Bytes that followed the proxy's answer and so belong to the tunnel;
  // answers them once and clears them.
  virtual std::vector<uint8_t> TakeTrailingBytes() { return {}; }
};

}  // namespace base::net

#endif  // CORE_NET_NET_ROUTER_NET_ROUTER_CLIENT_H_
