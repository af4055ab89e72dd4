#ifndef CORE_NET_NET_ROUTER_PROXY_SETTING_H_
#define CORE_NET_NET_ROUTER_PROXY_SETTING_H_

// The process-wide proxy setting: whether client connections go through a
// proxy, and which one. Every client connection of the library (HTTP and
// XMPP alike) follows it.
//
//   base::net::ProxyInfo info;
//   info.type = 1;  // SOCKS5
//   info.host = "proxy.example";
//   info.port = 1080;
//   auto* setting = base::net::ProxySetting::GetSharedInstance();
//   setting->SetProxyInfo(std::move(info));
//   setting->SetEnabled(true);
//
// Thread safety: SetEnabled, IsEnabled and SetProxyInfo may be called from
// any thread. GetProxyInfo returns a reference to the stored description,
// which a later SetProxyInfo changes in place: do not read through it while
// another thread may call SetProxyInfo. A change takes effect at the next
// start of a connection's resolution; an attempt whose proxy changed before
// its socket to the proxy was up fails instead of asking the new proxy.

#include <cstdint>
#include <string>

#include "common/include/base_export.h"
#include "common/include/support_weak_shared_from_this.h"

namespace base::net {

// A proxy, or (handed to a proxy client) the destination to reach through it.
struct HB_EXPORT ProxyInfo {
  int type = 0;  // 1 SOCKS5, 2 HTTP CONNECT; any other value has no client
  std::string host;
  uint16_t port = 0;
  std::string user;      // may be empty
  std::string password;  // may be empty

  bool operator==(const ProxyInfo&) const = default;
};

class HB_EXPORT ProxySetting : public base::support_weak_shared_from_this<ProxySetting> {
 public:
  ProxySetting() = default;
  ProxySetting(const ProxySetting&) = default;
  virtual ~ProxySetting() = default;

  virtual void SetEnabled(bool enabled) = 0;
  virtual bool IsEnabled() = 0;
  virtual void SetProxyInfo(ProxyInfo info) = 0;
  // Valid for the process's life; see the thread-safety note above.
  virtual const ProxyInfo& GetProxyInfo() = 0;

  // Created on the first call, never freed.
  static ProxySetting* GetSharedInstance();
};

}  // namespace base::net

#endif  // CORE_NET_NET_ROUTER_PROXY_SETTING_H_
