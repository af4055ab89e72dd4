#ifndef CORE_NET_NET_ROUTER_PROXY_SETTING_IMPL_H_
#define CORE_NET_NET_ROUTER_PROXY_SETTING_IMPL_H_

// Internal: the process-wide proxy setting and the copy-out through which
// the library itself reads it. Not exported.
//
// Thread safety: every operation takes the mutex, so any thread may call
// it; only GetProxyInfo's reference is unguarded (the host's form), and no
// code of the library reads through it.

#include "common/include/mutex.h"
#include "common/include/thread_annotations.h"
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
  // Unguarded on purpose: the reference outlives any lock.
  const ProxyInfo& GetProxyInfo() HB_NO_THREAD_SAFETY_ANALYSIS override;

  ProxySnapshot Snapshot();

 private:
  base::Mutex mutex_;
  bool enabled_ HB_GUARDED_BY(mutex_) = false;
  ProxyInfo info_ HB_GUARDED_BY(mutex_);
};

// Snapshot of the shared instance: what connections read at the start of
// resolution and again when their socket to the proxy is up.
ProxySnapshot CopyProxySetting();

}  // namespace base::net

#endif  // CORE_NET_NET_ROUTER_PROXY_SETTING_IMPL_H_
