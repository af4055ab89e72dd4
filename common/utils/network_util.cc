/*
 * Offers the network queries and listener registration as free functions over one shared manager
 * held in a process-wide slot. Initialising fills the slot and subscribes to changes; a change
 * then runs from the live information through its callback to the manager, which notifies the
 * listeners. Queries hold a shared reference while they run, and fall back to the neutral
 * information when the slot is empty.
 */
#include "common/utils/network_util.h"

#include <uv.h>

#include <memory>
#include <mutex>

#include "common/log/log.h"
#include "common/log/logging.h"
#include "common/utils/device_info_util.h"
#include "common/utils/listener_list.h"
#include "common/utils/manager_slot.h"
#include "common/utils/network_info.h"

namespace util::networkinfo {

// The process-wide manager: the live information and the listeners.
class NetworkInfoManager {
 public:
  NetworkInfoManager() : info_(std::make_shared<ActiveNetworkInfo>()) {}
  virtual ~NetworkInfoManager() { Shutdown(); }

  // The manager owns the information, which owns the callback, so a strong pointer in the capture
  // would form a cycle and neither would be freed. The callback is set before Subscribe so that
  // the first change already finds it. A failed Subscribe is ignored: the initial answer then
  // stays.
  void Start(const std::shared_ptr<NetworkInfoManager>& self) {
    std::shared_ptr<ActiveNetworkInfo> info = this->info();
    info->SetChangeCallback([weak = std::weak_ptr<NetworkInfoManager>(self)](int, bool) {
      if (std::shared_ptr<NetworkInfoManager> alive = weak.lock()) alive->OnNetworkChanged();
    });
    info->Subscribe();
  }

  // Initialising thread: the watcher is joined and the window destroyed
  // before the information goes, so no late change reaches anyone.
  void Shutdown() {
    std::shared_ptr<ActiveNetworkInfo> info;
    {
      std::lock_guard<std::mutex> lock(info_mutex_);
      // Emptying info_ first makes info() return null from here on, and makes a second call, such
      // as the destructor's after UninitializeNetworkAdapter, return early.
      info.swap(info_);
    }
    if (!info) return;
    info->Unsubscribe();
    info->SetChangeCallback(nullptr);
    listeners_.Clear();
  }

  std::shared_ptr<ActiveNetworkInfo> info() const {
    std::lock_guard<std::mutex> lock(info_mutex_);
    return info_;
  }
  internal::ListenerList<INetworkListener>& listeners() { return listeners_; }

  void OnNetworkChanged() {
    // This reference keeps the pointer handed to the listeners valid for the whole round, even if
    // one of them uninitialises the adapter.
    std::shared_ptr<ActiveNetworkInfo> info = this->info();
    if (!info) return;
    if (base::log::GetLogLevel() >= 6) {
      HB_LOG_INFO << "network type[" << GetNetworkTypeStr() << "], wifi ssid["
                  << util::deviceinfo::GetWifiSSID() << "]"
                  << ",is_connect:" << (info->IsConnected() ? 1 : 0);
    }
    listeners_.Notify(
        [&info](INetworkListener* listener) { listener->OnNetworkChanged(info.get()); });
  }

 private:
  mutable std::mutex info_mutex_;
  std::shared_ptr<ActiveNetworkInfo> info_;
  internal::ListenerList<INetworkListener> listeners_;
};

namespace {

internal::ManagerSlot<NetworkInfoManager>& Slot() {
  // Allocated once and never deleted, so calls made while the process exits still find a valid
  // slot.
  static auto* slot = new internal::ManagerSlot<NetworkInfoManager>();
  return *slot;
}

std::shared_ptr<NetworkInfoManager> CurrentManager() { return Slot().Get(); }

// The live information kept alive for the length of one query.
struct ActiveInfo {
  ActiveInfo() : raw(GetActiveNetworkInfo(keep)) {}
  INetworkInfo* operator->() const { return raw; }
  // Must stay declared before raw: members are initialised in declaration order, and raw's
  // initialiser fills keep.
  std::shared_ptr<INetworkInfo> keep;
  INetworkInfo* raw;
};

}  // namespace

INetworkInfo* GetActiveNetworkInfo(std::shared_ptr<INetworkInfo>& keep) {
  // A manager fetched just before shutdown may already have given up its information; keep is then
  // null and the neutral object is returned.
  if (std::shared_ptr<NetworkInfoManager> manager = CurrentManager()) keep = manager->info();
  if (keep) return keep.get();
  HB_LOG_FAULT << "s_network_manager_ is null";
  return NoneNetworkInfo::GetInstance();
}

void InitializeNetworkAdapter() {
  // CreateIfEmpty returns null when a manager exists, so a repeated call does not subscribe twice.
  if (std::shared_ptr<NetworkInfoManager> manager = Slot().CreateIfEmpty()) manager->Start(manager);
}

void UninitializeNetworkAdapter() {
  // The slot is emptied first, so new queries get the neutral answer during shutdown. Shutdown is
  // called explicitly because another thread may still hold a reference, and the destructor would
  // then run there later.
  if (std::shared_ptr<NetworkInfoManager> manager = Slot().Take()) manager->Shutdown();
}

bool AddNetworkListener(INetworkListener* listener) {
  std::shared_ptr<NetworkInfoManager> manager = CurrentManager();
  return manager && manager->listeners().Add(listener);
}

bool RemoveNetworkListener(INetworkListener* listener) {
  std::shared_ptr<NetworkInfoManager> manager = CurrentManager();
  return manager && manager->listeners().Remove(listener);
}

INetworkInfo* GetActiveNetworkInfo() {
  // This reference ends on return, so the caller's pointer relies on the manager's own one.
  std::shared_ptr<INetworkInfo> keep;
  return GetActiveNetworkInfo(keep);
}

NetworkType GetActiveNetworkType() { return ActiveInfo()->GetNetworkType(); }

bool IsCellular() { return ActiveInfo()->IsCellular(); }

OperatorType GetNetworkOperatorType() { return ActiveInfo()->GetNetworkOperatorType(); }

std::string GetDeviceIPAddresses() { return ActiveInfo()->GetDeviceIPAddresses(); }

int GetCellularSignalStrength() { return ActiveInfo()->GetCellularSignalStrength(); }

std::string GetNetworkTypeStr() {
  switch (GetActiveNetworkType()) {
    case kNetworkTypeNone:
      return "none";
    case kNetworkTypeWifi:
      return "wifi";
    case kNetworkType2G:
      return "2g";
    case kNetworkType3G:
      return "3g";
    case kNetworkType4G:
      return "4g";
    case kNetworkTypeEthernet:
      return "ethernet";
    case kNetworkType5G:
      return "5g";
  }
  return "unknown";
}

bool IsIPv6(const std::string& text) {
  unsigned char address[16];
  return uv_inet_pton(AF_INET6, text.c_str(), address) == 0;
}

}  // namespace util::networkinfo
