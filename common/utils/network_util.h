#ifndef COMMON_UTILS_NETWORK_UTIL_H_
#define COMMON_UTILS_NETWORK_UTIL_H_

#include <cstdint>
#include <string>

#include "common/include/base_export.h"
#include "common/include/support_weak_shared_from_this.h"

// What kind of network the machine is on, whether it is connected, and
// listeners that hear when either changes.
//
// Thread rules: InitializeNetworkAdapter and UninitializeNetworkAdapter run
// on one thread, the "initialising thread", which must pump its window
// messages (platform/message_window.h); changes are handled and every
// listener is called there, inside that pump. The queries, AddNetworkListener
// and RemoveNetworkListener may be called from any thread. A listener removed
// from another thread is never called once RemoveNetworkListener has
// returned (it waits for a call in progress), so a listener must not block
// on a thread that may be removing listeners.
namespace util::networkinfo {

enum NetworkType : int32_t {
  kNetworkTypeNone = 0,
  kNetworkTypeWifi = 100,
  kNetworkType2G = 200,
  kNetworkType3G = 300,
  kNetworkType4G = 400,
  kNetworkTypeEthernet = 500,
  kNetworkType5G = 600,
};

enum OperatorType : int32_t {
  kOperatorTypeUnknown = 0,
};

class HB_EXPORT INetworkInfo : public base::support_weak_shared_from_this<INetworkInfo> {
 public:
  virtual NetworkType GetNetworkType() = 0;
  virtual bool IsConnected() = 0;
  virtual ~INetworkInfo() = default;
  virtual OperatorType GetNetworkOperatorType() = 0;
  virtual std::string GetDeviceIPAddresses() = 0;
  virtual bool IsCellular() = 0;
  virtual int GetCellularSignalStrength() = 0;
};

// Implemented by the library's users; not owned. A listener must stay valid
// until removed or until the adapter is uninitialised.
class INetworkListener {
 public:
  // The type or the connected flag changed; `info` is the live information.
  virtual void OnNetworkChanged(INetworkInfo* info) = 0;

 protected:
  ~INetworkListener() = default;
};

HB_EXPORT void InitializeNetworkAdapter();
HB_EXPORT void UninitializeNetworkAdapter();
// False without an adapter, for null and for a listener already registered.
HB_EXPORT bool AddNetworkListener(INetworkListener* listener);
// False without an adapter or when the listener is not registered.
HB_EXPORT bool RemoveNetworkListener(INetworkListener* listener);

// The live information, or without an adapter (logged at level 1) a
// neutral one; never null. The live one stays valid until
// UninitializeNetworkAdapter.
HB_EXPORT INetworkInfo* GetActiveNetworkInfo();
HB_EXPORT NetworkType GetActiveNetworkType();
HB_EXPORT bool IsCellular();
HB_EXPORT OperatorType GetNetworkOperatorType();
HB_EXPORT std::string GetDeviceIPAddresses();
HB_EXPORT int GetCellularSignalStrength();
// "none", "wifi", "2g", "3g", "4g", "ethernet", "5g", or "unknown".
HB_EXPORT std::string GetNetworkTypeStr();
HB_EXPORT bool IsIPv6(const std::string& text);

}  // namespace util::networkinfo

#endif  // COMMON_UTILS_NETWORK_UTIL_H_
