#include "common/utils/network_info.h"

#include <mutex>

#include "common/log/logging.h"

namespace util::networkinfo {

bool IsCellularType(NetworkType type) {
  return type != kNetworkTypeNone && type != kNetworkTypeWifi && type != kNetworkTypeEthernet;
}

ActiveNetworkInfo::ActiveNetworkInfo() : type_(InitialNetworkType()), connected_(true) {
  connected_ = type_.load() != kNetworkTypeNone;
}

ActiveNetworkInfo::~ActiveNetworkInfo() { Unsubscribe(); }

NetworkType ActiveNetworkInfo::GetNetworkType() { return type_.load(); }

bool ActiveNetworkInfo::IsConnected() { return connected_.load(); }

OperatorType ActiveNetworkInfo::GetNetworkOperatorType() { return kOperatorTypeUnknown; }

// This platform knows no device addresses.
std::string ActiveNetworkInfo::GetDeviceIPAddresses() { return std::string(); }

bool ActiveNetworkInfo::IsCellular() { return IsCellularType(type_.load()); }

int ActiveNetworkInfo::GetCellularSignalStrength() { return 0; }

void ActiveNetworkInfo::SetChangeCallback(ChangeCallback callback) {
  std::shared_ptr<ChangeCallback> replaced;  // released outside the lock
  std::lock_guard<std::mutex> lock(callback_mutex_);
  replaced = std::move(callback_);
  if (callback) callback_ = std::make_shared<ChangeCallback>(std::move(callback));
}

void ActiveNetworkInfo::OnNetworkChanged(NetworkType type, bool connected) {
  HB_LOG_INFO << "is_connected = " << (connected ? 1 : 0);
  if (type == type_.load() && connected == connected_.load()) return;
  type_ = type;
  connected_ = connected;
  std::shared_ptr<ChangeCallback> callback;
  {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    callback = callback_;
  }
  if (callback) (*callback)(type, connected);
}

NoneNetworkInfo* NoneNetworkInfo::GetInstance() {
  // Made as a shared object so that weak_from_this works on it too.
  static std::shared_ptr<NoneNetworkInfo> instance = std::make_shared<NoneNetworkInfo>();
  return instance.get();
}

}  // namespace util::networkinfo
