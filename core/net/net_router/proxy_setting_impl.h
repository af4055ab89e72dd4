#ifndef CORE_NET_NET_ROUTER_PROXY_SETTING_IMPL_H_
#define CORE_NET_NET_ROUTER_PROXY_SETTING_IMPL_H_

// Internal: the process-wide proxy setting and the copy-out through which
// the library itself reads it. Not exported.
//
// Thread safety: every operation takes the mutex, so any thread may call
// it; only GetProxyInfo's reference is unguarded (the host's form), and no
// code of the library reads through it.

#include <mutex>

#include "core/net/net_router/proxy_setting.h"

namespace base::net {

// The setting as one consistent copy.
struct ProxySnapshot {
  bool enabled = false;
  ProxyInfo info;
};

class ProxySettingImpl final : public ProxySetting {
 public:
  ProxySettingImpl() = default;

  void SetEnabled(bool enabled) override;
  bool IsEnabled() override;
  void SetProxyInfo(ProxyInfo info) override;
  const ProxyInfo& GetProxyInfo() override;

  ProxySnapshot Snapshot();

 private:
  std::mutex mutex_;
  bool enabled_ = false;  // guarded by mutex_
  ProxyInfo info_;        // guarded by mutex_
};

// Snapshot of the shared instance: what connections read at the start of
// resolution and again when their socket to the proxy is up.
ProxySnapshot CopyProxySetting();

}  // namespace base::net

#endif  // CORE_NET_NET_ROUTER_PROXY_SETTING_IMPL_H_
