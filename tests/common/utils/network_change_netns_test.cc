// test-label: threading
// A real change seen through rtnetlink: the test runs itself again inside a
// fresh user and network namespace (unshare -rn), makes a tun device there,
// holds it open so that its link has a carrier, and brings it up and down.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/utils/network_util.h"
#include "platform/message_window.h"
#include "platform/network_watcher.h"
#include "platform/system_root.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/log_capture.h"
#include "tests/support/namespace_rerun.h"

namespace util::networkinfo {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kPatience(30000);  // never a time limit, only a bound on a hang
constexpr char kInsideVariable[] = "HB_NETNS_CHILD";
constexpr char kTestName[] = "NetworkNamespaceTest.RealChangeThroughRtnetlink";
constexpr int kSkipStatus = 77;  // the child could not make its device
constexpr char kDevice[] = "hbtest0";

struct Seen {
  NetworkType type;
  bool connected;
  std::thread::id thread;
};

class Listener : public INetworkListener {
 public:
  virtual ~Listener() = default;
  void OnNetworkChanged(INetworkInfo* info) override {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back({info->GetNetworkType(), info->IsConnected(), std::this_thread::get_id()});
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
  std::mutex mutex;
  std::vector<Seen> seen;
};

// The tun device, attached for as long as the descriptor stays open.
int OpenTun() {
  int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, kDevice, IFNAMSIZ - 1);
  if (ioctl(fd, TUNSETIFF, &request) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SetAddress(int control, const char* address) {
  ifreq request{};
  std::strncpy(request.ifr_name, kDevice, IFNAMSIZ - 1);
  auto* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
  in->sin_family = AF_INET;
  inet_pton(AF_INET, address, &in->sin_addr);
  return ioctl(control, SIOCSIFADDR, &request) == 0;
}

bool SetUp(int control, bool up) {
  ifreq request{};
  std::strncpy(request.ifr_name, kDevice, IFNAMSIZ - 1);
  if (ioctl(control, SIOCGIFFLAGS, &request) != 0) return false;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  } else {
    request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
  }
  return ioctl(control, SIOCSIFFLAGS, &request) == 0;
}

bool AwaitLog(hbtest::LogCapture& capture, const std::string& text, size_t times) {
  return platform::window::RunUntil(
      [&] {
        size_t n = 0;
        for (const base::log::LogInfo& e : capture.Entries()) n += e.message == text;
        return n >= times;
      },
      kPatience);
}

// Inside the namespace: only a loopback device that is down, at first.
void RunInsideNamespace() {
  int tun = OpenTun();
  if (tun < 0) std::_Exit(kSkipStatus);
  int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(control, 0);
  ASSERT_EQ(platform::network::CurrentConnectivity(), 0u);

  hbtest::FixtureTree empty_sys;  // the sysfs of this namespace is not mounted: say ethernet
  platform::SetSystemRoot(empty_sys.root());
  InitializeNetworkAdapter();
  Listener listener;
  ASSERT_TRUE(AddNetworkListener(&listener));
  hbtest::LogCapture capture;

  // Up with an address: connectivity appears, but the first answer already
  // said ethernet and connected, so nobody is told.
  ASSERT_TRUE(SetAddress(control, "10.77.0.1"));
  ASSERT_TRUE(SetUp(control, true));
  ASSERT_TRUE(AwaitLog(capture, "connectivity = 64", 1));
  EXPECT_EQ(listener.count(), 0u);

  ASSERT_TRUE(SetUp(control, false));
  ASSERT_TRUE(platform::window::RunUntil([&] { return listener.count() == 1; }, kPatience));
  EXPECT_FALSE(GetActiveNetworkInfo()->IsConnected());
  EXPECT_EQ(GetNetworkTypeStr(), "none");

  ASSERT_TRUE(SetUp(control, true));
  ASSERT_TRUE(platform::window::RunUntil([&] { return listener.count() == 2; }, kPatience));
  EXPECT_TRUE(GetActiveNetworkInfo()->IsConnected());
  EXPECT_EQ(GetActiveNetworkType(), kNetworkTypeEthernet);

  // A link-local address alone is no connectivity.
  ASSERT_TRUE(SetAddress(control, "169.254.9.9"));
  ASSERT_TRUE(platform::window::RunUntil([&] { return listener.count() == 3; }, kPatience));
  EXPECT_FALSE(GetActiveNetworkInfo()->IsConnected());

  std::lock_guard<std::mutex> lock(listener.mutex);
  for (const Seen& s : listener.seen) EXPECT_EQ(s.thread, std::this_thread::get_id());
  ASSERT_EQ(listener.seen.size(), 3u);
  EXPECT_EQ(listener.seen[0].type, kNetworkTypeNone);
  EXPECT_EQ(listener.seen[1].type, kNetworkTypeEthernet);
  EXPECT_EQ(listener.seen[2].type, kNetworkTypeNone);
  UninitializeNetworkAdapter();
  close(control);
  close(tun);
}

TEST(NetworkNamespaceTest, RealChangeThroughRtnetlink) {
  if (std::getenv(kInsideVariable) != nullptr) {
    RunInsideNamespace();
    return;
  }
  if (!hbtest::NamespaceAllowed("-rn")) {
    GTEST_SKIP() << "no user and network namespace here; the injected-change tests cover the path";
  }
  int status = hbtest::RerunInNamespace("-rn", kTestName, kInsideVariable, "1");
  if (status == kSkipStatus) GTEST_SKIP() << "no tun device inside the namespace";
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace util::networkinfo
