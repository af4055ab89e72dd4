#include "core/net/net_router/net_proxy_client.h"

#include <utility>

#include "common/log/logging.h"
#include "core/net/net_router/http_proxy_client_impl.h"
#include "core/net/net_router/socks5_client_impl.h"

namespace base::net {

std::unique_ptr<NetRouterClient> CreateProxyClient(NetRouterClient::Host* host,
                                                   const ProxyInfo& info) {
  switch (info.type) {
    case 1:
      return std::make_unique<Socks5ClientImpl>(host, info);
    case 2:
      return std::make_unique<HttpProxyClientImpl>(host, info);
    default:
      HB_LOG_FAULT << "unsupport proxy:" << info.type;
      return nullptr;
  }
}

std::vector<uint8_t> NetProxyClient::TakeTrailingBytes() { return std::exchange(trailing_, {}); }

void NetProxyClient::ReportFailed() {
  if (finished_) return;
  finished_ = true;
  host_->OnFailed();
}

void NetProxyClient::ReportConnected() {
  if (finished_) return;
  finished_ = true;
  host_->OnConnected();
}

void NetProxyClient::SendBytes(std::vector<uint8_t> bytes) {
  host_->Send(std::make_shared<std::vector<uint8_t>>(std::move(bytes)));
}

void NetProxyClient::KeepTrailingBytes(const char* data, size_t len) {
  trailing_.insert(trailing_.end(), data, data + len);
}

}  // namespace base::net
