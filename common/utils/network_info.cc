/*
 * Keeps the latest network type and connected flag together in one atomic word and calls a
 * replaceable callback when a new report differs from it. Queries only load that word, so they
 * take no lock; the callback pointer has its own mutex. Operator, device addresses and signal
 * strength are fixed answers.
 */
#include "common/utils/network_info.h"

#include <mutex>

#include "common/log/logging.h"

namespace util::networkinfo {

bool IsCellularType(NetworkType type) {
  return type != kNetworkTypeNone && type != kNetworkTypeWifi && type != kNetworkTypeEthernet;
}

ActiveNetworkInfo::ActiveNetworkInfo() {
  NetworkType type = InitialNetworkType();
  state_ = Pack(type, type != kNetworkTypeNone);
}

ActiveNetworkInfo::~ActiveNetworkInfo() { Unsubscribe(); }

// Bit 0 is the connected flag and the type sits above it: wifi (100) connected gives 100 * 2 + 1 =
// 201, and StoredType gets 100 back from 201 >> 1.
uint64_t ActiveNetworkInfo::Pack(NetworkType type, bool connected) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(type)) << 1) | (connected ? 1 : 0);
}

NetworkType ActiveNetworkInfo::StoredType() const {
  return static_cast<NetworkType>(static_cast<int32_t>(static_cast<uint32_t>(state_.load() >> 1)));
}

bool ActiveNetworkInfo::StoredConnected() const { return (state_.load() & 1) != 0; }

NetworkType ActiveNetworkInfo::GetNetworkType() { return StoredType(); }

bool ActiveNetworkInfo::IsConnected() { return StoredConnected(); }

OperatorType ActiveNetworkInfo::GetNetworkOperatorType() { return kOperatorTypeUnknown; }

// This platform knows no device addresses.
std::string ActiveNetworkInfo::GetDeviceIPAddresses() { return std::string(); }

bool ActiveNetworkInfo::IsCellular() { return IsCellularType(StoredType()); }

int ActiveNetworkInfo::GetCellularSignalStrength() { return 0; }

void ActiveNetworkInfo::SetChangeCallback(ChangeCallback callback) {
  std::shared_ptr<ChangeCallback> replaced;  // released outside the lock
  std::lock_guard<std::mutex> lock(callback_mutex_);
  // The move leaves callback_ null, so passing an empty callback turns reporting off.
  replaced = std::move(callback_);
  if (callback) callback_ = std::make_shared<ChangeCallback>(std::move(callback));
}

void ActiveNetworkInfo::OnNetworkChanged(NetworkType type, bool connected) {
  HB_LOG_INFO << "is_connected = " << (connected ? 1 : 0);
  // Only the initialising thread writes, so the test and the store need no lock.
  if (state_.exchange(Pack(type, connected)) == Pack(type, connected)) return;
  // The copy keeps the callable alive through the call even if it is replaced meanwhile. Calling
  // it after the mutex is released lets it use SetChangeCallback without deadlock.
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
