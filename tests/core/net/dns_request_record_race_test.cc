// test-label: threading
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/utils/network_util.h"
#include "core/net/dns_request_record_cache.h"
#include "platform/network_watcher.h"
#include "platform/system_root.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

namespace {

using base::net::DnsRequestRecordCache;

// Two loopers update records while connectivity changes clear them on the
// initialising (test) thread.
TEST(DnsRequestRecordRaceTest, UpdatesFromTwoLoopersWhileChangesClear) {
  hbtest::FixtureTree tree;
  tree.MakeDir("sys/class/net");
  // The root has to point at the fixture tree before the adapter initialises, so that its start-up
  // sees the empty sys/class/net there.
  platform::SetSystemRoot(tree.root());
  util::networkinfo::InitializeNetworkAdapter();
  hbtest::LogCapture capture;
  DnsRequestRecordCache* records = DnsRequestRecordCache::GetInstance();

  constexpr int kUpdates = 300;
  hbtest::RunningLooper first("rec1"), second("rec2");
  std::atomic<int> done{0};
  // Both loopers walk the same four hosts, h0 to h3, so their updates collide on shared records
  // instead of touching separate ones.
  auto work = [&](int type) {
    for (int i = 0; i < kUpdates; ++i) {
      const std::string host = "h" + std::to_string(i % 4);
      records->SaveOrUpdateRequestRecord(host, type, i % 3 != 0, "race");
      records->PreferSecondary(host);
    }
    done.fetch_add(1);
  };
  first.looper()->PostRunnable([&] { work(0); }, 0);
  second.looper()->PostRunnable([&] { work(1); }, 0);
  int clears = 0;
  // Each round injects 0 and then the IPv4 value, so connectivity really changes every time.
  // Joining only proves that the injection returned; the clear itself runs on this thread, which
  // is why the test must pump before the next round.
  while (done.load() < 2 && clears < 20) {
    for (uint32_t value : {0u, platform::network::kConnectivityIpv4Internet}) {
      std::thread([value] { platform::network::InjectConnectivity(value); }).join();
    }
    ++clears;
    ASSERT_TRUE(hbtest::PumpUntil([&] { return capture.Count(6, "Clear records") >= clears; }));
  }
  // Both workers must be finished before the last change, or a late update could add a record
  // after the final clear and break the check on h0 to h3.
  ASSERT_TRUE(hbtest::WaitUntil([&] { return done.load() == 2; }));
  for (uint32_t value : {0u, platform::network::kConnectivityIpv4Internet}) {
    std::thread([value] { platform::network::InjectConnectivity(value); }).join();
  }
  ASSERT_TRUE(hbtest::PumpUntil([&] { return capture.Count(6, "Clear records") > clears; }));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(records->PreferSecondary("h" + std::to_string(i)));
  // The system root outlives this test, so it goes back to "/" for whatever runs next.
  util::networkinfo::UninitializeNetworkAdapter();
  platform::SetSystemRoot("/");
}

}  // namespace
