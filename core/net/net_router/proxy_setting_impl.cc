#include "core/net/net_router/proxy_setting_impl.h"

#include <utility>

namespace base::net {
namespace {

ProxySettingImpl* SharedImpl() {
  // Leaked on purpose: looper threads may still read it during exit.
  static ProxySettingImpl* const instance = new ProxySettingImpl();
  return instance;
}

}  // namespace

ProxySetting* ProxySetting::GetSharedInstance() { return SharedImpl(); }

ProxySnapshot CopyProxySetting() { return SharedImpl()->Snapshot(); }

void ProxySettingImpl::SetEnabled(bool enabled) {
  base::MutexLock lock(mutex_);
  enabled_ = enabled;
}

bool ProxySettingImpl::IsEnabled() {
  base::MutexLock lock(mutex_);
  return enabled_;
}

void ProxySettingImpl::SetProxyInfo(ProxyInfo info) {
  base::MutexLock lock(mutex_);
  info_ = std::move(info);
}

const ProxyInfo& ProxySettingImpl::GetProxyInfo() { return info_; }

ProxySnapshot ProxySettingImpl::Snapshot() {
  base::MutexLock lock(mutex_);
  return ProxySnapshot{enabled_, info_};
}

}  // namespace base::net
