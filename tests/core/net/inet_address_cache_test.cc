/*
 * Tests the address cache and the address type it stores. Most tests go through the process-wide
 * instance, so they use separate host names to keep out of each other's lists; the one that counts
 * hosts makes its own cache. A fake clock makes update times exact, and captured log lines show
 * which operations report something.
 */
#include "core/net/inet_address_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/log/log.h"
#include "core/net/inet_address.h"
#include "core/net/inet_address_cache_impl.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

namespace {

using base::net::InetAddress;
using base::net::InetAddressCache;

// The update time is not set here; it comes from the constructor and is the clock's time at this
// call.
InetAddress Address(const std::string& ip, uint64_t ttl = base::net::kDefaultAddressTtlMs) {
  InetAddress address;
  address.ip = ip;
  address.ttl = ttl;
  return address;
}

std::vector<InetAddress> Addresses(const std::vector<std::string>& ips) {
  std::vector<InetAddress> list;
  for (const auto& ip : ips) list.push_back(Address(ip));
  return list;
}

// The host's list in order, read through the public operations: the first
// address, removed, until none is left. Puts the list back afterwards.
std::vector<std::string> ListOf(InetAddressCache* cache, const std::string& host) {
  // GetAddress returns an object of its own, so the entry can still be copied after its removal
  // from the cache. The removals write log lines, which a test that counts lines has to allow for.
  std::vector<InetAddress> taken;
  for (auto first = cache->GetAddress(host); !first->ip.empty(); first = cache->GetAddress(host)) {
    cache->RemoveAddress(host, first->ip);
    taken.push_back(*first);
  }
  std::vector<std::string> ips;
  for (const auto& address : taken) ips.push_back(address.ip);
  // SetAddressList stores its input in reverse, so the list is handed over backwards: c, b, a is
  // passed as a, b, c and is stored as c, b, a again.
  cache->SetAddressList(host, std::vector<InetAddress>(taken.rbegin(), taken.rend()));
  return ips;
}

using Ips = std::vector<std::string>;

TEST(InetAddressCacheTest, ListOperationsStoreInReverseAndRefreshInPlace) {
  struct Step {
    const char* operation;
    Ips given;
    Ips stored;
  };
  // The steps build on each other. Adding a, b, d to c, b, a leaves the known a and b where they
  // are and appends d, whereas set throws the old list away. Setting an empty list empties the
  // host.
  const Step steps[] = {
      {"add", {"a", "b", "c"}, {"c", "b", "a"}},
      {"add", {"a", "b", "d"}, {"c", "b", "a", "d"}},
      {"set", {"a", "b"}, {"b", "a"}},
      {"add", {"e"}, {"b", "a", "e"}},
      {"set", {}, {}},
  };
  InetAddressCache* cache = InetAddressCache::GetInstance();
  for (const Step& step : steps) {
    // Wrapped in a std::string, as comparing two char pointers would compare addresses and not
    // text.
    if (std::string(step.operation) == "add") {
      cache->AddAddressList("host", Addresses(step.given));
    } else {
      cache->SetAddressList("host", Addresses(step.given));
    }
    EXPECT_EQ(ListOf(cache, "host"), step.stored) << step.operation << " " << step.given.size();
  }
}

TEST(InetAddressCacheTest, AddAddressStoresTtlZeroUntilAListRefreshesIt) {
  hbtest::FakeClock clock(1700000000000);
  InetAddressCache* cache = InetAddressCache::GetInstance();
  cache->AddAddress("h", "10.0.0.1");
  auto added = cache->GetAddress("h");
  EXPECT_EQ(added->ttl, 0u);
  EXPECT_FALSE(added->expirable);
  EXPECT_EQ(added->update_time, 1700000000000u);

  clock.AdvanceMsec(5000);
  // Built after the clock moved, so it carries the later time. The refresh takes over the ttl and
  // update time; the entry keeps its own expirable flag.
  InetAddress refreshed = Address("10.0.0.1");  // ttl one day, updated now
  refreshed.expirable = true;                   // not taken over by a refresh
  cache->AddAddressList("h", {refreshed});
  auto after = cache->GetAddress("h");
  EXPECT_EQ(after->ttl, 86400000u);
  EXPECT_EQ(after->update_time, 1700000005000u);
  EXPECT_FALSE(after->expirable);
  EXPECT_EQ(ListOf(cache, "h"), Ips({"10.0.0.1"}));
}

TEST(InetAddressCacheTest, LogLinesOfAddAndRemove) {
  hbtest::LogCapture capture;
  InetAddressCache* cache = InetAddressCache::GetInstance();
  // The empty ip is reported at level 3 and skipped, and the addresses around it are still stored.
  cache->AddAddressList("lh", Addresses({"a", "", "b"}));
  EXPECT_EQ(capture.Count(3, "lh: invalid ip: "), 1);
  EXPECT_EQ(capture.Count(6, "lh: a"), 1);
  EXPECT_EQ(capture.Count(6, "lh: b"), 1);
  EXPECT_EQ(ListOf(cache, "lh"), Ips({"b", "a"}));

  // Drops the lines written so far, including those from the removals inside ListOf, so the check
  // below sees just the next two calls.
  capture.Clear();
  cache->RemoveAddress("lh", "absent");
  cache->AddAddressList("lh", Addresses({"a"}));  // a refresh: no line
  EXPECT_TRUE(capture.Entries().empty());

  cache->RemoveAddress("lh", "a");
  EXPECT_EQ(capture.Count(6, "lh: a"), 1);
  cache->RemoveAddress("lh", "");
  EXPECT_EQ(capture.Count(3, "lh: invalid ip: "), 1);

  cache->Clear();
  EXPECT_EQ(capture.Count(5, "ClearCache"), 1);
}

TEST(InetAddressCacheTest, UnseenHostAnswersTheLoadTimeDefaultAndGetsAnEmptyList) {
  // A cache of its own starts with no hosts, whatever other tests left in the shared one.
  auto cache = std::make_unique<base::net::InetAddressCacheImpl>();
  const InetAddress& load_time = base::net::DefaultInetAddress();
  EXPECT_EQ(cache->HostCount(), 0u);
  std::unique_ptr<InetAddress> first = cache->GetAddress("never.seen");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ip, "");
  EXPECT_FALSE(first->expirable);
  EXPECT_EQ(first->ttl, 86400000u);
  // The answer carries the update time of the shared default address, not the time of this call.
  EXPECT_EQ(first->update_time, load_time.update_time);
  EXPECT_EQ(cache->HostCount(), 1u);  // the empty list stays behind
  // Removing from an unknown host also leaves an empty list behind, which raises the count to 2.
  cache->RemoveAddress("other", "x");
  EXPECT_EQ(cache->HostCount(), 2u);
  cache->Clear();
  EXPECT_EQ(cache->HostCount(), 0u);
  EXPECT_EQ(cache->GetAddress("never.seen")->ip, "");
}

TEST(InetAddressCacheTest, PreInterceptorMayCallBackIntoTheCache) {
  // Lines are written after the spin flag is released: a pre-interceptor
  // that reads the cache from inside an Add line must not spin forever.
  static int reentries = 0;
  // The counter is static, so the lambda can reach it without a capture. The prefix test keeps
  // lines about other hosts out of the count.
  base::log::AddLogPreInterceptorFunction([](const base::log::LogInfo& info) {
    if (info.message.find("reentrant: ") == 0) {
      InetAddressCache::GetInstance()->GetAddress("reentrant");
      ++reentries;
    }
    return false;
  });
  hbtest::LogCapture capture;  // gives the logger a directory
  InetAddressCache::GetInstance()->AddAddressList("reentrant", Addresses({"1.2.3.4", ""}));
  InetAddressCache::GetInstance()->RemoveAddress("reentrant", "1.2.3.4");
  EXPECT_EQ(reentries, 3);
}

TEST(InetAddressTest, DefaultsEqualityAndMove) {
  hbtest::FakeClock clock(1600000000000);
  InetAddress fresh;
  EXPECT_EQ(fresh.ip, "");
  EXPECT_FALSE(fresh.expirable);
  EXPECT_EQ(fresh.ttl, 86400000u);
  EXPECT_EQ(fresh.update_time, 1600000000000u);

  InetAddress one = Address("::1", 5);
  InetAddress other = Address("::1", 7);
  other.expirable = true;
  other.update_time = 1;
  // Equality looks at the ip alone: ttl, expirable and update time all differ here.
  EXPECT_TRUE(one == other);
  EXPECT_FALSE(one == Address("127.0.0.1", 5));

  // Moves the clock so that the time the moved-from object gets on its reset, ending in 010, can
  // be told from its old value 1 and from the construction time.
  clock.AdvanceMsec(10);
  InetAddress moved(std::move(other));
  EXPECT_EQ(moved.ip, "::1");
  EXPECT_TRUE(moved.expirable);
  EXPECT_EQ(moved.ttl, 7u);
  EXPECT_EQ(moved.update_time, 1u);
  // NOLINTBEGIN(bugprone-use-after-move)
  EXPECT_EQ(other.ip, "");
  // A moved-from address is reset to the state of a new one, with the full default ttl and the
  // current time.
  EXPECT_FALSE(other.expirable);
  EXPECT_EQ(other.ttl, 86400000u);
  EXPECT_EQ(other.update_time, 1600000000010u);
  // NOLINTEND(bugprone-use-after-move)

  InetAddress copied(moved);
  EXPECT_EQ(copied.ip, "::1");
  EXPECT_EQ(copied.ttl, 7u);
  EXPECT_EQ(copied.update_time, 1u);
  EXPECT_TRUE(copied.expirable);
}

}  // namespace
