// test-label: threading
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/net/inet_address_cache.h"

namespace {

using base::net::InetAddress;
using base::net::InetAddressCache;

// Threads hammer a few hosts with every operation; afterwards each list
// still holds every ip once at most, and only ips that were ever given.
TEST(InetAddressCacheRaceTest, ManyThreadsOverAFewHosts) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 400;
  const std::vector<std::string> hosts = {"h0", "h1", "h2"};
  InetAddressCache* cache = InetAddressCache::GetInstance();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string& host = hosts[(t + i) % hosts.size()];
        const std::string ip = "10.0.0." + std::to_string(i % 5);
        // As 7 mod 6 is 1, thread t starts at operation t, and the six threads begin on six
        // different operations.
        switch ((t * 7 + i) % 6) {
          case 0:
            cache->AddAddress(host, ip);
            break;
          case 1: {
            InetAddress a;
            a.ip = ip;
            // The same ip twice in one call must still be stored once.
            cache->AddAddressList(host, {a, a});
            break;
          }
          case 2:
            cache->RemoveAddress(host, ip);
            break;
          case 3:
            cache->GetAddress(host);
            break;
          case 4: {
            InetAddress a;
            a.ip = ip;
            cache->SetAddressList(host, {a});
            break;
          }
          default:
            // Clears seldom, so that lists can grow between two clears.
            if (i % 50 == 0) cache->Clear();
            break;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  for (const auto& host : hosts) {
    std::set<std::string> seen;
    // Drains the list from the front until the empty ip marks its end. A second copy of an ip
    // would come up again after its removal and fail the insert.
    for (auto first = cache->GetAddress(host); !first->ip.empty();
         first = cache->GetAddress(host)) {
      EXPECT_TRUE(seen.insert(first->ip).second) << host << " lists " << first->ip << " twice";
      EXPECT_EQ(first->ip.rfind("10.0.0.", 0), 0u);
      cache->RemoveAddress(host, first->ip);
    }
    EXPECT_LE(seen.size(), 5u);
  }
}

}  // namespace
