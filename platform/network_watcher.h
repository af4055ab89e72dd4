#ifndef PLATFORM_NETWORK_WATCHER_H_
#define PLATFORM_NETWORK_WATCHER_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/include/base_export.h"
#include "platform/message_window.h"

// The machine's network state in place of the desktop's adapter list and
// network list manager: the kind of the first network adapter from sysfs
// (below platform::SystemRoot()), the connectivity from getifaddrs, and its
// changes from an rtnetlink socket.
namespace platform::network {

// Connectivity bits, as the desktop's network list manager reports them; 0
// is disconnected.
constexpr uint32_t kConnectivityIpv4Internet = 0x40;
constexpr uint32_t kConnectivityIpv6Internet = 0x400;

// The adapter kinds the library tells apart.
enum class AdapterKind { kNone, kEthernet, kWireless };

// The first Ethernet-like interface of /sys/class/net in interface-index
// order: wireless when it has a "wireless" or "phy80211" entry. kNone when
// there is none or the directory cannot be read. Any thread.
HB_EXPORT AdapterKind FirstAdapterKind();

// One interface as getifaddrs describes it.
struct InterfaceState {
  std::string name;
  unsigned flags = 0;                  // IFF_*
  std::vector<std::string> addresses;  // numeric IPv4 / IPv6 texts
};

// Non-zero when some interface that is not loopback is up and running with
// an address that is not link-local (169.254/16, fe80::/10). Pure.
HB_EXPORT uint32_t ConnectivityOf(const std::vector<InterfaceState>& interfaces);
// The interfaces of the calling thread's network namespace; empty when
// getifaddrs fails.
HB_EXPORT std::vector<InterfaceState> ReadInterfaces();
HB_EXPORT uint32_t CurrentConnectivity();

// Follows rtnetlink (links and addresses) on a thread of its own. After each
// burst of messages it reads the connectivity again and, when it differs
// from the value last reported, posts `message` with the new value as
// wparam to `target`. Start and Stop on one thread; Stop joins the thread
// and is called by the destructor.
class HB_EXPORT ConnectivityWatcher {
 public:
  ConnectivityWatcher() = default;
  ~ConnectivityWatcher();
  ConnectivityWatcher(const ConnectivityWatcher&) = delete;
  ConnectivityWatcher& operator=(const ConnectivityWatcher&) = delete;

  // False (with errno kept in last_error()) when the socket cannot be made.
  bool Start(window::WindowHandle target, uint32_t message);
  void Stop();
  bool running() const { return thread_.joinable(); }
  int last_error() const { return last_error_; }

 private:
  friend int InjectConnectivity(uint32_t connectivity);
  void Run();
  // Posts when `connectivity` differs from the last value reported, or
  // always when `forced`.
  void Report(uint32_t connectivity, bool forced);

  window::WindowHandle target_ = window::kNoWindow;
  uint32_t message_ = 0;
  int netlink_fd_ = -1;
  int stop_fd_ = -1;
  int last_error_ = 0;
  std::mutex report_mutex_;  // keeps the last value and the posts in one order
  uint32_t last_reported_ = 0;
  std::thread thread_;
};

// Any thread: hands `connectivity` to every running watcher as if rtnetlink
// had produced it (it becomes the last reported value and is posted to the
// watcher's window). Answers how many watchers took it.
HB_EXPORT int InjectConnectivity(uint32_t connectivity);

}  // namespace platform::network

#endif  // PLATFORM_NETWORK_WATCHER_H_
