#ifndef CORE_NET_NET_ROUTER_HTTP_PROXY_CLIENT_IMPL_H_
#define CORE_NET_NET_ROUTER_HTTP_PROXY_CLIENT_IMPL_H_

// Internal: asks an HTTP proxy for a tunnel with one CONNECT request, with
// Basic credentials when a user name is set. Not exported. Looper-bound, as
// NetRouterClient; the state sits in a state holder all the same.

#include <http_parser.h>

#include <cstdint>
#include <string>

#include "common/include/state_holder.h"
#include "core/net/net_router/net_proxy_client.h"

namespace base::net {

enum class HttpProxyStatus : int32_t {
  kAwaitingAnswer = 0,
  kTunnelUp = 1,
};

class HttpProxyClientImpl final : public NetProxyClient,
                                  public base::StateHolder<HttpProxyStatus, std::mutex> {
 public:
  // An answer whose header block passes this size without ending fails.
  static constexpr size_t kMaxAnswerBytes = 16 * 1024;

  HttpProxyClientImpl(Host* host, ProxyInfo info);

  void Connect() override;
  void OnData(const uint8_t* data, size_t len) override;

 private:
  // The request's bytes; empty when the destination cannot be written.
  std::string BuildRequest() const;
  void ParseAnswer(size_t header_end);
  void OnParseStatus(unsigned int status);

  std::string response_;
  http_parser parser_;
  // No callbacks: the status code is read once the header block is parsed.
  http_parser_settings settings_;
};

}  // namespace base::net

#endif  // CORE_NET_NET_ROUTER_HTTP_PROXY_CLIENT_IMPL_H_
