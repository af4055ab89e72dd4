#ifndef COMMON_UTILS_NETWORK_INFO_H_
#define COMMON_UTILS_NETWORK_INFO_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/utils/network_util.h"
#include "platform/message_window.h"
#include "platform/network_watcher.h"

// Internal: the information objects behind network_util.h. The answers may
// be read from any thread; changes happen on the initialising thread.
namespace util::networkinfo {

class HB_EXPORT ActiveNetworkInfo : public INetworkInfo {
 public:
  using ChangeCallback = std::function<void(int type, bool connected)>;

  // Takes the first answer from the adapter list.
  ActiveNetworkInfo();
  ~ActiveNetworkInfo() override;

  NetworkType GetNetworkType() override;
  bool IsConnected() override;
  OperatorType GetNetworkOperatorType() override;
  std::string GetDeviceIPAddresses() override;
  bool IsCellular() override;
  int GetCellularSignalStrength() override;

  // Initialising thread.
  void SetChangeCallback(ChangeCallback callback);
  // Starts following the system's changes: a hidden window on the calling
  // thread and a watcher thread posting to it. False when nothing follows.
  bool Subscribe();
  // Joins the watcher and destroys the window; late changes do nothing.
  void Unsubscribe();
  bool OwnsWindow(platform::window::WindowHandle window) const;

  // A connectivity value from the system (0 disconnected).
  void HandleNetworkChanged(uint32_t connectivity);
  void OnNetworkChanged(NetworkType type, bool connected);

  // The posted message that carries a connectivity value as wparam.
  static constexpr uint32_t kConnectivityMessage = platform::window::kUserMessage + 0x31;

 private:
  static NetworkType InitialNetworkType();

  // Type and flag in one word, so a reader on another thread never sees a
  // type of one change with the flag of another.
  static uint64_t Pack(NetworkType type, bool connected);
  NetworkType StoredType() const;
  bool StoredConnected() const;

  std::atomic<uint64_t> state_;
  std::mutex callback_mutex_;
  std::shared_ptr<ChangeCallback> callback_;
  std::atomic<platform::window::WindowHandle> window_{platform::window::kNoWindow};
  platform::network::ConnectivityWatcher watcher_;
};

// The answer without an adapter: none, not connected.
class HB_EXPORT NoneNetworkInfo : public INetworkInfo {
 public:
  static NoneNetworkInfo* GetInstance();

  NetworkType GetNetworkType() override { return kNetworkTypeNone; }
  bool IsConnected() override { return false; }
  OperatorType GetNetworkOperatorType() override { return kOperatorTypeUnknown; }
  std::string GetDeviceIPAddresses() override { return std::string(); }
  bool IsCellular() override { return false; }
  int GetCellularSignalStrength() override { return 0; }
};

// GetActiveNetworkInfo that also hands out a reference keeping the live
// information alive while the caller uses it (empty for the neutral one).
HB_EXPORT INetworkInfo* GetActiveNetworkInfo(std::shared_ptr<INetworkInfo>& keep);

// True for every type but none, wifi and ethernet.
bool IsCellularType(NetworkType type);

}  // namespace util::networkinfo

#endif  // COMMON_UTILS_NETWORK_INFO_H_
