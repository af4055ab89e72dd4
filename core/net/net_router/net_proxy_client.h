#ifndef CORE_NET_NET_ROUTER_NET_PROXY_CLIENT_H_
#define CORE_NET_NET_ROUTER_NET_PROXY_CLIENT_H_

// Internal: the common base of the SOCKS5 and HTTP CONNECT clients and the
// factory that picks one by proxy type. Not exported. Looper-bound, as
// NetRouterClient.

#include <memory>
#include <string>
#include <vector>

#include "core/net/net_router/net_router_client.h"
#include "core/net/net_router/proxy_setting.h"

namespace base::net {

class NetProxyClient : public NetRouterClient {
 public:
  // `info` names the destination (host, port) and the proxy's type and
  // credentials. `host` must outlive the client.
  NetProxyClient(Host* host, ProxyInfo info) : host_(host), info_(std::move(info)) {}

  std::vector<uint8_t> TakeTrailingBytes() override;

 protected:
  // Each reports to the host, the first call only; later ones do nothing.
  void ReportFailed();
  void ReportConnected();
  bool finished() const { return finished_; }

  void SendBytes(std::vector<uint8_t> bytes);
  void KeepTrailingBytes(const char* data, size_t len);

  Host* const host_;
  const ProxyInfo info_;

 private:
  bool finished_ = false;
  std::vector<uint8_t> trailing_;
};

// Type 1 gives a SOCKS5 client, type 2 an HTTP CONNECT client; any other
// type logs and gives an empty pointer. `host` must outlive the client.
std::unique_ptr<NetRouterClient> CreateProxyClient(NetRouterClient::Host* host,
                                                   const ProxyInfo& info);

}  // namespace base::net

#endif  // CORE_NET_NET_ROUTER_NET_PROXY_CLIENT_H_
