#include "platform/network_watcher.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/system_root.h"

namespace platform::network {
namespace {

constexpr char kNetClassDir[] = "/sys/class/net";
constexpr int kArpHardwareEther = 1;  // ARPHRD_ETHER

bool SystemEntryExists(const std::string& absolute) {
  struct stat st {};
  return stat(SystemPath(absolute).c_str(), &st) == 0;
}

long ReadSystemNumber(const std::string& absolute, long fallback) {
  std::string text;
  if (!ReadSystemFile(absolute, text) || text.empty()) return fallback;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() ? fallback : value;
}

struct SysInterface {
  long index;
  std::string name;
};

std::vector<SysInterface> ListSysInterfaces() {
  std::vector<SysInterface> found;
  DIR* dir = opendir(SystemPath(kNetClassDir).c_str());
  if (dir == nullptr) return found;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string base = std::string(kNetClassDir) + "/" + name;
    found.push_back({ReadSystemNumber(base + "/ifindex", 1L << 30), name});
  }
  closedir(dir);
  std::sort(found.begin(), found.end(), [](const SysInterface& a, const SysInterface& b) {
    return a.index != b.index ? a.index < b.index : a.name < b.name;
  });
  return found;
}

bool IsLinkLocal(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) & 0xFFFF0000u) == 0xA9FE0000u;  // 169.254/16
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    return v6.s6_addr[0] == 0xFE && (v6.s6_addr[1] & 0xC0) == 0x80;  // fe80::/10
  }
  return true;  // not an address at all: never counts
}

bool IsIpv6Text(const std::string& address) { return address.find(':') != std::string::npos; }

std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
              sizeof(text));
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
              sizeof(text));
  }
  return text;
}

// The watchers that injected values reach.
struct WatcherSet {
  std::mutex mutex;
  std::vector<ConnectivityWatcher*> watchers;
};

WatcherSet& Watchers() {
  static WatcherSet* set = new WatcherSet();
  return *set;
}

// Reads everything queued on the socket; false when the socket failed.
bool DrainBurst(int fd) {
  alignas(nlmsghdr) char buffer[16384];
  for (;;) {
    ssize_t got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got > 0) continue;  // the content is not needed: the state is read afresh
    if (got < 0 && errno == EINTR) continue;
    // ENOBUFS: messages were lost, which a fresh read covers as well.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) return true;
    return false;
  }
}

}  // namespace

AdapterKind FirstAdapterKind() {
  for (const SysInterface& sys : ListSysInterfaces()) {
    std::string base = std::string(kNetClassDir) + "/" + sys.name;
    if (ReadSystemNumber(base + "/type", -1) != kArpHardwareEther) continue;
    bool wireless = SystemEntryExists(base + "/wireless") || SystemEntryExists(base + "/phy80211");
    return wireless ? AdapterKind::kWireless : AdapterKind::kEthernet;
  }
  return AdapterKind::kNone;
}

uint32_t ConnectivityOf(const std::vector<InterfaceState>& interfaces) {
  uint32_t connectivity = 0;
  for (const InterfaceState& state : interfaces) {
    if ((state.flags & IFF_LOOPBACK) != 0) continue;
    if ((state.flags & IFF_UP) == 0 || (state.flags & IFF_RUNNING) == 0) continue;
    for (const std::string& address : state.addresses) {
      if (IsLinkLocal(address)) continue;
      connectivity |= IsIpv6Text(address) ? kConnectivityIpv6Internet : kConnectivityIpv4Internet;
    }
  }
  return connectivity;
}

std::vector<InterfaceState> ReadInterfaces() {
  std::vector<InterfaceState> interfaces;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return interfaces;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    auto it = std::find_if(interfaces.begin(), interfaces.end(),
                           [&](const InterfaceState& s) { return s.name == entry->ifa_name; });
    if (it == interfaces.end()) {
      interfaces.push_back({entry->ifa_name, entry->ifa_flags, {}});
      it = interfaces.end() - 1;
    }
    if (entry->ifa_addr == nullptr) continue;
    std::string text = AddressText(entry->ifa_addr);
    if (!text.empty()) it->addresses.push_back(std::move(text));
  }
  freeifaddrs(list);
  return interfaces;
}

uint32_t CurrentConnectivity() { return ConnectivityOf(ReadInterfaces()); }

ConnectivityWatcher::~ConnectivityWatcher() { Stop(); }

bool ConnectivityWatcher::Start(window::WindowHandle target, uint32_t message) {
  if (running()) return true;
  netlink_fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (netlink_fd_ < 0) {
    last_error_ = errno;
    return false;
  }
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (bind(netlink_fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 || stop_fd_ < 0) {
    last_error_ = errno;
    Stop();
    return false;
  }
  target_ = target;
  message_ = message;
  // Subscribed before the first reading, so no change can fall in between.
  last_reported_ = CurrentConnectivity();
  thread_ = std::thread([this] { Run(); });
  WatcherSet& set = Watchers();
  std::lock_guard<std::mutex> lock(set.mutex);
  set.watchers.push_back(this);
  return true;
}

void ConnectivityWatcher::Stop() {
  {
    WatcherSet& set = Watchers();
    std::lock_guard<std::mutex> lock(set.mutex);
    std::erase(set.watchers, this);
  }
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof(one));
    thread_.join();
  }
  if (netlink_fd_ >= 0) close(netlink_fd_);
  if (stop_fd_ >= 0) close(stop_fd_);
  netlink_fd_ = stop_fd_ = -1;
}

void ConnectivityWatcher::Run() {
  pollfd fds[2] = {{netlink_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0)
      return;
    if (!DrainBurst(netlink_fd_)) return;
    Report(CurrentConnectivity(), false);
  }
}

void ConnectivityWatcher::Report(uint32_t connectivity, bool forced) {
  std::lock_guard<std::mutex> lock(report_mutex_);
  if (!forced && connectivity == last_reported_) return;
  last_reported_ = connectivity;
  window::PostWindowMessage(target_, message_, connectivity, 0);
}

int InjectConnectivity(uint32_t connectivity) {
  WatcherSet& set = Watchers();
  std::lock_guard<std::mutex> lock(set.mutex);
  for (ConnectivityWatcher* watcher : set.watchers) watcher->Report(connectivity, true);
  return static_cast<int>(set.watchers.size());
}

}  // namespace platform::network
