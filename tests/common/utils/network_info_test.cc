// test-label: threading
#include "common/utils/network_info.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/utils/network_util.h"
#include "platform/message_window.h"
#include "platform/network_watcher.h"
#include "platform/os_version.h"
#include "platform/system_root.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/log_capture.h"

namespace util::networkinfo {
namespace {

using std::chrono::milliseconds;
namespace network = platform::network;
namespace window = platform::window;
constexpr milliseconds kPatience(30000);  // never a time limit, only a bound on a hang

struct Change {
  NetworkType type;
  bool connected;
  std::thread::id thread;
  // Leaves out the thread, so expected values can carry an empty id. Tests that care about the
  // thread compare it separately.
  bool operator==(const Change& o) const { return type == o.type && connected == o.connected; }
};

// Notes the type, state and calling thread of a notification. The mutex lets another thread read
// the list while calls come in, and changes() hands out a copy so that callers can loop over it
// without the lock.
class RecordingListener : public INetworkListener {
 public:
  virtual ~RecordingListener() = default;
  void OnNetworkChanged(INetworkInfo* info) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      changes_.push_back({info->GetNetworkType(), info->IsConnected(), std::this_thread::get_id()});
    }
    // Runs after the lock is released. Overrides call back into the adapter, and count() in there
    // would deadlock on mutex_ if it were still held.
    Then();
  }
  std::vector<Change> changes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
  }
  size_t count() const { return changes().size(); }

 protected:
  virtual void Then() {}

 private:
  mutable std::mutex mutex_;
  std::vector<Change> changes_;
};

// A sysfs tree with the given interfaces: {name, ifindex, type, wireless}.
struct FakeInterface {
  std::string name;
  int index;
  int type;
  bool wireless;
};

// Writes into the tree without clearing it, so interfaces from an earlier call stay unless
// removed. An empty list still makes the net directory, which differs from a tree where it is
// missing.
void PutInterfaces(const hbtest::FixtureTree& tree, const std::vector<FakeInterface>& list) {
  tree.MakeDir("sys/class/net");
  for (const FakeInterface& i : list) {
    std::string base = "sys/class/net/" + i.name + "/";
    tree.Put(base + "ifindex", std::to_string(i.index) + "\n");
    tree.Put(base + "type", std::to_string(i.type) + "\n");
    if (i.wireless) tree.MakeDir(base + "wireless");
  }
}

class NetworkInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root has to be in place before InitializeNetworkAdapter, which takes its first answer
    // from this list.
    PutInterfaces(tree_, {{"lo", 1, 772, false}, {"eth0", 2, 1, false}});
    platform::SetSystemRoot(tree_.root());
  }
  void TearDown() override {
    // Also runs after a failed assertion, so neither the adapter nor the changed root is left for
    // later code in the process. Tests may have uninitialised the adapter already.
    UninitializeNetworkAdapter();
    platform::SetSystemRoot("/");
  }

  // Injects from another thread, as the watcher would post.
  static void InjectFromElsewhere(uint32_t connectivity) {
    // Joining before returning keeps successive injections in the order of the calls. The 1 means
    // the change was accepted; without an adapter the answer is 0.
    std::thread([connectivity] { EXPECT_EQ(network::InjectConnectivity(connectivity), 1); }).join();
  }

  // Every change posted so far has been handled once this returns.
  void AwaitHandled(hbtest::LogCapture& capture, size_t handled) {
    // Runs the message loop on the calling thread and counts log lines that begin with
    // "is_connected = ", one for each handled change, even one that alters nothing. The number is
    // a total since the capture began, so successive waits ask for 1, 2, 3.
    ASSERT_TRUE(window::RunUntil(
        [&] {
          size_t seen = 0;
          for (const base::log::LogInfo& e : capture.Entries()) {
            seen += e.message.rfind("is_connected = ", 0) == 0;
          }
          return seen >= handled;
        },
        kPatience));
  }

  hbtest::FixtureTree tree_;
};

TEST_F(NetworkInfoTest, WithoutAdapterQueriesAnswerNoneAndLogTheFault) {
  hbtest::LogCapture capture;
  EXPECT_EQ(GetActiveNetworkType(), kNetworkTypeNone);
  // Checked after a single query, because the queries that follow may add entries of their own.
  ASSERT_EQ(capture.Entries().size(), 1u);
  base::log::LogInfo entry = capture.Entries()[0];
  EXPECT_EQ(entry.level, 1);
  EXPECT_EQ(entry.message, "s_network_manager_ is null");
  EXPECT_EQ(entry.function, "util::networkinfo::GetActiveNetworkInfo");
  EXPECT_NE(entry.file.find("common/utils/network_util"), std::string::npos);

  // Without an adapter the caller still gets an object, which reports no connection, so the result
  // can be used without a null check.
  INetworkInfo* info = GetActiveNetworkInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info, GetActiveNetworkInfo());  // one neutral instance
  EXPECT_FALSE(info->IsConnected());
  EXPECT_FALSE(IsCellular());
  EXPECT_EQ(GetNetworkOperatorType(), kOperatorTypeUnknown);
  EXPECT_EQ(GetDeviceIPAddresses(), "");
  EXPECT_EQ(GetCellularSignalStrength(), 0);
  EXPECT_EQ(GetNetworkTypeStr(), "none");
  RecordingListener listener;
  EXPECT_FALSE(AddNetworkListener(&listener));
  EXPECT_FALSE(RemoveNetworkListener(&listener));
  EXPECT_EQ(network::InjectConnectivity(0), 0);
}

TEST(NetworkTextTest, IsIPv6) {
  // The text must be a bare address: brackets are refused, as is a second "::". An IPv4 address
  // mapped into IPv6 form counts as IPv6.
  const std::pair<const char*, bool> cases[] = {
      {"::1", true},        {"fe80::1", true}, {"2001:db8::8:800:200c:417a", true},
      {"127.0.0.1", false}, {"", false},       {"::ffff:1.2.3.4", true},
      {"1::2::3", false},   {"[::1]", false},  {"host", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(IsIPv6(text), expected) << text;
}

TEST(NetworkTextTest, CellularTypes) {
  const std::pair<NetworkType, bool> cases[] = {
      {kNetworkTypeNone, false}, {kNetworkTypeWifi, false}, {kNetworkTypeEthernet, false},
      {kNetworkType2G, true},    {kNetworkType3G, true},    {kNetworkType4G, true},
      {kNetworkType5G, true},
  };
  for (const auto& [type, expected] : cases) EXPECT_EQ(IsCellularType(type), expected) << type;
}

TEST_F(NetworkInfoTest, TypeNamesFollowTheLiveInformation) {
  InitializeNetworkAdapter();
  // The cast gives access to OnNetworkChanged, so types can be set directly without a matching
  // adapter or connectivity.
  auto* live = static_cast<ActiveNetworkInfo*>(GetActiveNetworkInfo());
  // 5g comes after ethernet, so the cellular values form no unbroken range. 700 and -1 match no
  // type and must give "unknown".
  const std::pair<int, const char*> cases[] = {
      {0, "none"},       {100, "wifi"}, {200, "2g"},      {300, "3g"},     {400, "4g"},
      {500, "ethernet"}, {600, "5g"},   {700, "unknown"}, {-1, "unknown"},
  };
  for (const auto& [type, name] : cases) {
    live->OnNetworkChanged(static_cast<NetworkType>(type), type != 0);
    EXPECT_EQ(GetNetworkTypeStr(), name) << type;
  }
  live->OnNetworkChanged(kNetworkType3G, true);
  EXPECT_TRUE(IsCellular());
}

TEST_F(NetworkInfoTest, FirstAnswerComesFromTheAdapterList) {
  struct Case {
    const char* name;
    std::vector<FakeInterface> interfaces;
    network::AdapterKind kind;
    NetworkType type;
  };
  // The lowest index wins, whatever the order of the list: wlan0 at 2 beats eth0 at 3, while eth0
  // at 2 beats wlan0 at 10. Compared as text, "10" would come before "2". Loopback is passed over
  // although its index is 1. Where no adapter qualifies, the kind is none but the reported type is
  // still ethernet.
  const Case cases[] = {
      {"ethernet",
       {{"lo", 1, 772, false}, {"eth0", 2, 1, false}},
       network::AdapterKind::kEthernet,
       kNetworkTypeEthernet},
      {"wireless first by index",
       {{"eth0", 3, 1, false}, {"wlan0", 2, 1, true}, {"lo", 1, 772, false}},
       network::AdapterKind::kWireless,
       kNetworkTypeWifi},
      {"ethernet first by index",
       {{"eth0", 2, 1, false}, {"wlan0", 10, 1, true}},
       network::AdapterKind::kEthernet,
       kNetworkTypeEthernet},
      {"only loopback and tunnel",
       {{"lo", 1, 772, false}, {"tun0", 2, 65534, false}},
       network::AdapterKind::kNone,
       kNetworkTypeEthernet},
      {"no interfaces", {}, network::AdapterKind::kNone, kNetworkTypeEthernet},
  };
  for (const Case& c : cases) {
    hbtest::FixtureTree tree;
    PutInterfaces(tree, c.interfaces);
    platform::SetSystemRoot(tree.root());
    EXPECT_EQ(network::FirstAdapterKind(), c.kind) << c.name;
    // The adapter is set up afresh for each row, after the root has changed, since the first
    // answer is formed at initialisation.
    InitializeNetworkAdapter();
    EXPECT_EQ(GetActiveNetworkType(), c.type) << c.name;
    EXPECT_TRUE(GetActiveNetworkInfo()->IsConnected()) << c.name;
    UninitializeNetworkAdapter();
  }
  platform::SetSystemRoot(tree_.root() + "/missing");
  EXPECT_EQ(network::FirstAdapterKind(), network::AdapterKind::kNone);
}

// Works on made-up interface states, so the machine's own network plays no part. An interface
// counts when it is up and running, is not loopback and has an address that is neither link-local
// nor unreadable. For "fe80::1" with "2001:db8::7" the second address alone sets the IPv6 bit, and
// bits from several interfaces are combined.
TEST(ConnectivityTest, ComesFromUpRunningInterfacesWithRoutableAddresses) {
  constexpr unsigned kUpRunning = IFF_UP | IFF_RUNNING;
  struct Case {
    const char* name;
    std::vector<network::InterfaceState> interfaces;
    uint32_t expected;
  };
  const Case cases[] = {
      {"nothing", {}, 0},
      {"loopback only", {{"lo", kUpRunning | IFF_LOOPBACK, {"127.0.0.1", "::1"}}}, 0},
      {"ipv4", {{"eth0", kUpRunning, {"192.168.1.7"}}}, network::kConnectivityIpv4Internet},
      {"ipv6 global",
       {{"eth0", kUpRunning, {"fe80::1", "2001:db8::7"}}},
       network::kConnectivityIpv6Internet},
      {"link-local only", {{"eth0", kUpRunning, {"169.254.3.4", "fe80::abcd"}}}, 0},
      {"up without carrier", {{"eth0", IFF_UP, {"10.0.0.2"}}}, 0},
      {"running but down", {{"eth0", IFF_RUNNING, {"10.0.0.2"}}}, 0},
      {"up without address", {{"eth0", kUpRunning, {}}}, 0},
      {"both families on two interfaces",
       {{"eth0", kUpRunning, {"10.0.0.2"}}, {"wlan0", kUpRunning, {"2001:db8::1"}}},
       network::kConnectivityIpv4Internet | network::kConnectivityIpv6Internet},
      {"garbage address", {{"eth0", kUpRunning, {"not an address"}}}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(network::ConnectivityOf(c.interfaces), c.expected) << c.name;
}

TEST_F(NetworkInfoTest, InjectedChangesReachListenersOnTheInitialisingThread) {
  InitializeNetworkAdapter();
  RecordingListener listener;
  // Null is refused, and so is a listener that is already in the list, which would otherwise be
  // told twice.
  EXPECT_FALSE(AddNetworkListener(nullptr));
  ASSERT_TRUE(AddNetworkListener(&listener));
  EXPECT_FALSE(AddNetworkListener(&listener));
  // Starts after the set-up, so the waits below count injected changes alone.
  hbtest::LogCapture capture;

  // The adapter begins as ethernet and connected, so 0 is a real change to none and disconnected.
  InjectFromElsewhere(0);
  AwaitHandled(capture, 1);
  EXPECT_EQ(GetActiveNetworkType(), kNetworkTypeNone);
  EXPECT_FALSE(GetActiveNetworkInfo()->IsConnected());
  EXPECT_EQ(GetNetworkTypeStr(), "none");
  EXPECT_TRUE(capture.Contains(6, "connect = 0"));
  EXPECT_TRUE(capture.Contains(6, "connectivity = 0"));
  EXPECT_TRUE(capture.Contains(6, "is_connected = 0"));
  EXPECT_TRUE(capture.Contains(6, "network type[none], wifi ssid["));
  EXPECT_TRUE(capture.Contains(6, "],is_connect:0"));

  InjectFromElsewhere(0);  // unchanged: logged, nobody told
  AwaitHandled(capture, 2);
  InjectFromElsewhere(network::kConnectivityIpv4Internet);
  AwaitHandled(capture, 3);
  EXPECT_TRUE(capture.Contains(6, "connectivity = 64"));

  std::vector<Change> changes = listener.changes();
  // Three changes were handled but the repeated 0 told nobody, which leaves two calls.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], (Change{kNetworkTypeNone, false, {}}));
  EXPECT_EQ(changes[1], (Change{kNetworkTypeEthernet, true, {}}));
  for (const Change& c : changes) EXPECT_EQ(c.thread, std::this_thread::get_id());
  // Checks the origin that a log entry carries: the prefix of the message decides which function
  // and source name are expected.
  for (const base::log::LogInfo& e : capture.Entries()) {
    if (e.message.rfind("is_connected = ", 0) == 0) {
      EXPECT_EQ(e.function, "util::networkinfo::ActiveNetworkInfo::OnNetworkChanged");
      EXPECT_NE(e.file.find("common/utils/network_info"), std::string::npos);
    } else if (e.message.rfind("network type[", 0) == 0) {
      EXPECT_EQ(e.function, "util::networkinfo::NetworkInfoManager::OnNetworkChanged");
      EXPECT_NE(e.file.find("common/utils/network_util"), std::string::npos);
    } else if (e.message.rfind("connectivity = ", 0) == 0) {
      EXPECT_EQ(e.function, "util::networkinfo::ActiveNetworkInfo::HandleNetworkChanged");
      EXPECT_NE(e.file.find("common/utils/network_info_win"), std::string::npos);
    }
  }
}

TEST_F(NetworkInfoTest, BeforeVistaNothingIsFollowed) {
  // Must come before initialisation, which then sets up no watcher. The first answer from the
  // adapter list simply stays.
  platform::SetOsVersion(5, 1, 3);
  InitializeNetworkAdapter();
  EXPECT_EQ(GetActiveNetworkType(), kNetworkTypeEthernet);
  EXPECT_EQ(network::InjectConnectivity(0), 0);  // no watcher, no window
  RecordingListener listener;
  EXPECT_TRUE(AddNetworkListener(&listener));
  // Shows that no message was waiting for this thread.
  EXPECT_EQ(window::RunPending(), 0);
  UninitializeNetworkAdapter();
  platform::SetOsVersion(10, 0, 0);
}

TEST_F(NetworkInfoTest, AConnectionOnWirelessReportsEthernet) {
  PutInterfaces(tree_, {{"wlan0", 2, 1, true}});
  // SetUp has already put eth0 into this tree under the same index 2, so it has to go before the
  // adapter reads the list.
  tree_.Remove("sys/class/net/eth0");
  InitializeNetworkAdapter();
  ASSERT_EQ(GetNetworkTypeStr(), "wifi");
  RecordingListener listener;
  ASSERT_TRUE(AddNetworkListener(&listener));
  hbtest::LogCapture capture;
  // A connectivity value does not say which kind of adapter carries it, so any connection is
  // reported as ethernet. The state stays connected, yet listeners are told because the type went
  // from wifi to ethernet.
  InjectFromElsewhere(network::kConnectivityIpv6Internet);
  AwaitHandled(capture, 1);
  EXPECT_EQ(GetNetworkTypeStr(), "ethernet");
  EXPECT_EQ(listener.changes(), (std::vector<Change>{{kNetworkTypeEthernet, true, {}}}));
}

// Removes itself during its call.
class SelfRemovingListener : public RecordingListener {
 protected:
  // Called in the middle of a notification. The removal must find the listener and return, without
  // waiting for the very call it is made from.
  void Then() override { EXPECT_TRUE(RemoveNetworkListener(this)); }
};

TEST_F(NetworkInfoTest, ListenerRemovingItselfDoesNotMakeOthersSkipOrRepeat) {
  InitializeNetworkAdapter();
  RecordingListener first, last;
  SelfRemovingListener middle;
  ASSERT_TRUE(AddNetworkListener(&first));
  // Placed between the other two: erasing it while the list is being walked could shift the
  // positions and skip the last or repeat the first. After two changes the counts must be 2, 1 and
  // 2.
  ASSERT_TRUE(AddNetworkListener(&middle));
  ASSERT_TRUE(AddNetworkListener(&last));
  hbtest::LogCapture capture;
  InjectFromElsewhere(0);
  InjectFromElsewhere(network::kConnectivityIpv4Internet);
  AwaitHandled(capture, 2);
  EXPECT_EQ(first.count(), 2u);
  EXPECT_EQ(middle.count(), 1u);
  EXPECT_EQ(last.count(), 2u);
}

// Uninitialises the adapter from inside its call.
class TearingDownListener : public RecordingListener {
 protected:
  // Tears the adapter down while its own notification is still on the stack, so the notifying code
  // must not touch freed state or the cleared list afterwards.
  void Then() override { UninitializeNetworkAdapter(); }
};

TEST_F(NetworkInfoTest, TeardownMakesLateChangesDoNothing) {
  InitializeNetworkAdapter();
  TearingDownListener first;
  RecordingListener second;
  // The order matters: the first listener's teardown has to come before the second one's turn in
  // the same change.
  ASSERT_TRUE(AddNetworkListener(&first));
  ASSERT_TRUE(AddNetworkListener(&second));
  hbtest::LogCapture capture;
  InjectFromElsewhere(0);
  InjectFromElsewhere(network::kConnectivityIpv4Internet);  // queued behind the teardown
  ASSERT_TRUE(window::RunUntil([&] { return first.count() == 1; }, kPatience));
  EXPECT_EQ(window::RunPending(), 0);  // the second change went with the window
  EXPECT_EQ(second.count(), 0u);       // the list was cleared before its turn
  EXPECT_EQ(network::InjectConnectivity(0), 0);

  // Queued and never pumped before an ordinary teardown.
  InitializeNetworkAdapter();
  ASSERT_TRUE(AddNetworkListener(&second));
  InjectFromElsewhere(0);
  // The posted change is still in the queue here, so the teardown must discard it; the loop below
  // then finds nothing to run.
  UninitializeNetworkAdapter();
  EXPECT_EQ(window::RunPending(), 0);
  EXPECT_EQ(second.count(), 0u);
  // False because there is no adapter any more; the teardown has already dropped the listener.
  EXPECT_FALSE(RemoveNetworkListener(&second));
}

// Notes a call that comes after its removal returned.
class GuardedListener : public INetworkListener {
 public:
  virtual ~GuardedListener() = default;
  void OnNetworkChanged(INetworkInfo*) override {
    // The flag is set after RemoveNetworkListener has returned, so any call counted here came too
    // late. Both members are atomic because notifications run on the initialising thread and
    // removals on others.
    if (removed) ++late_calls;
  }
  std::atomic<bool> removed{false};
  std::atomic<int> late_calls{0};
};

TEST_F(NetworkInfoTest, ListenersComeAndGoOnOtherThreadsWhileChangesArrive) {
  InitializeNetworkAdapter();
  RecordingListener steady;
  ASSERT_TRUE(AddNetworkListener(&steady));
  constexpr int kFlips = 200;
  std::atomic<bool> stop{false};
  // The values alternate, beginning with 0 against a connected start, so each of the 200 posts
  // differs from the state before it. The steady listener must therefore be called exactly 200
  // times, with no post merged or lost.
  std::thread poster([&] {
    for (int i = 0; i < kFlips; ++i) {
      network::InjectConnectivity(i % 2 == 0 ? 0 : network::kConnectivityIpv4Internet);
    }
  });
  std::vector<std::thread> churners;
  for (int t = 0; t < 2; ++t) {
    churners.emplace_back([&] {
      while (!stop) {
        // Lives for one round on this thread's stack. Removal must not return while a call to it
        // is still running, or that call would go on using a destroyed object.
        GuardedListener guarded;
        EXPECT_TRUE(AddNetworkListener(&guarded));
        std::this_thread::yield();
        EXPECT_TRUE(RemoveNetworkListener(&guarded));
        guarded.removed = true;
        EXPECT_EQ(guarded.late_calls.load(), 0);
      }
    });
  }
  // Delivers the changes by running the message loop on this thread. An expectation is used
  // because the test must go on after a failure: stop has to be set and the threads joined, since
  // destroying a joinable std::thread ends the process.
  EXPECT_TRUE(window::RunUntil([&] { return steady.count() == kFlips; }, kPatience));
  stop = true;
  poster.join();
  for (std::thread& t : churners) t.join();
  for (const Change& c : steady.changes()) EXPECT_EQ(c.thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace util::networkinfo
