#include "core/net/cached_dns_resolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/net/inet_address_cache.h"
#include "tests/core/net/dns_test_resolver.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

namespace {

using base::net::CachedDnsResolver;
using base::net::CreateCachedDnsResolver;
using base::net::DnsRequest;
using base::net::InetAddress;
using base::net::InetAddressCache;
using hbtest::HoldingResolver;
using hbtest::Recorder;
using hbtest::SeenResult;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

InetAddress Address(const std::string& ip, uint64_t update_time, uint64_t ttl,
                    bool expirable = false) {
  InetAddress address;
  address.ip = ip;
  address.update_time = update_time;
  address.ttl = ttl;
  address.expirable = expirable;
  return address;
}

class CachedDnsResolverTest : public ::testing::Test {
 protected:
  void SetUp() override { InetAddressCache::GetInstance()->Clear(); }

  // Looks host up through `resolver` on the looper's thread; what the
  // caller's delegate saw goes to the returned recorder.
  std::shared_ptr<Recorder<SeenResult>> Lookup(
      const std::shared_ptr<base::net::DnsResolver>& resolver, const std::string& host,
      bool ignore_cache = false) {
    auto seen = std::make_shared<Recorder<SeenResult>>();
    auto request =
        base::net::CreateDnsRequest(host, 443, 8000, looper_.looper(), "t", ignore_cache, false);
    request->SetDelegate(std::make_shared<DnsRequest::Callback>(
        [seen](base::net::DnsResult& result) { seen->Add(hbtest::Seen(result)); }));
    looper_.RunSync([&] { resolver->Lookup(request); });
    return seen;
  }

  hbtest::LogCapture capture_;
  hbtest::RunningLooper looper_{"cached"};
  std::shared_ptr<HoldingResolver> inner_ = std::make_shared<HoldingResolver>();
};

TEST_F(CachedDnsResolverTest, MissStoresTheAnswerAndTheNextLookupHits) {
  auto resolver = CreateCachedDnsResolver(inner_, 0.5f);
  auto first = Lookup(resolver, "h");
  EXPECT_EQ(capture_.Count(6, "cache miss: h [t]"), 1);
  inner_->Answer(0, hbtest::ResultWith({"10.0.0.1", "10.0.0.2"}));
  ASSERT_TRUE(first->WaitForCount(1));
  EXPECT_EQ(first->values()[0].ips, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(capture_.Count(6, "host = h, tag =  [t]"), 1);

  // Stored in reverse: the hit is the answer's last address, alone.
  auto second = Lookup(resolver, "h");
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ(second->values()[0].ips, (std::vector<std::string>{"10.0.0.2"}));
  EXPECT_EQ(second->values()[0].port, 443);
  EXPECT_EQ(capture_.Count(6, "cache hit: h: 10.0.0.2 [t]"), 1);
  EXPECT_EQ(inner_->held().size(), 1u);  // a fresh address needs no refresh
}

TEST_F(CachedDnsResolverTest, IgnoreCacheSkipsTheReadButStoresTheAnswer) {
  InetAddressCache::GetInstance()->AddAddressList("h", {Address("10.0.0.1", 1, 1000)});
  auto resolver = CreateCachedDnsResolver(inner_, 0.5f);
  auto seen = Lookup(resolver, "h", true);
  EXPECT_EQ(capture_.Count(6, "h (ignore cache) [t]"), 1);
  ASSERT_EQ(inner_->held().size(), 1u);
  inner_->Answer(0, hbtest::ResultWith({"10.0.0.9"}));
  ASSERT_TRUE(seen->WaitForCount(1));
  EXPECT_EQ(seen->values()[0].ips, (std::vector<std::string>{"10.0.0.9"}));
  InetAddressCache::GetInstance()->RemoveAddress("h", "10.0.0.1");
  EXPECT_EQ(InetAddressCache::GetInstance()->GetAddress("h")->ip, "10.0.0.9");
}

TEST_F(CachedDnsResolverTest, AHitIsDeliveredBeforeItsRefreshStarts) {
  InetAddressCache::GetInstance()->SetAddressList(
      "h", {Address("a", 1, 1000), Address("b", 1, 1000), Address("c", 1, 1000)});
  auto resolver = CreateCachedDnsResolver(inner_, 0.0f);
  std::shared_ptr<Recorder<SeenResult>> seen;
  size_t delivered_before_refresh = 99;
  inner_->on_lookup = [&](DnsRequest& refresh) {
    delivered_before_refresh = seen->size();
    EXPECT_TRUE(refresh.IgnoreCache());
    EXPECT_TRUE(refresh.IsCacheUpdate());
    EXPECT_EQ(refresh.Delegate().Load() != nullptr, true);  // only the cache's own
  };
  seen = std::make_shared<Recorder<SeenResult>>();
  auto request = base::net::CreateDnsRequest("h", 443, 8000, looper_.looper(), "t", false, false);
  request->SetDelegate(std::make_shared<DnsRequest::Callback>(
      [seen](base::net::DnsResult& result) { seen->Add(hbtest::Seen(result)); }));
  looper_.RunSync([&] { resolver->Lookup(request); });
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ(seen->values()[0].ips, (std::vector<std::string>{"c"}));
  EXPECT_EQ(delivered_before_refresh, 1u);
  EXPECT_EQ(capture_.Count(6, "request cache update: h: ip = c, time = 1, ttl = 1000 [t]"), 1);

  // A failed refresh keeps the old address.
  inner_->Answer(0, hbtest::ResultWith({}, -118));
  looper_.RunSync([] {});
  EXPECT_EQ(InetAddressCache::GetInstance()->GetAddress("h")->ip, "c");
  EXPECT_EQ(seen->size(), 1u);  // the refresh reaches nobody but the cache
}

TEST_F(CachedDnsResolverTest, ExpiryAndRefreshMoments) {
  // Exact in single precision: 2^33 + 2^20.
  constexpr uint64_t kUpdated = 1ull << 33;
  constexpr uint64_t kTtl = 1ull << 21;
  hbtest::FakeClock clock(static_cast<int64_t>(kUpdated));
  struct Row {
    const char* name;
    InetAddress cached;
    float ratio;
    uint64_t now;
    bool expired;
    bool refreshed;
  };
  const Row rows[] = {
      {"expirable, past ttl", Address("e", kUpdated, kTtl, true), 0.5f, kUpdated + kTtl + 1, true,
       false},
      {"expirable, at ttl", Address("e", kUpdated, kTtl, true), 2.0f, kUpdated + kTtl, false,
       false},
      {"not expirable, long past", Address("n", 0, 1, false), 0.5f, kUpdated, false, true},
      {"half before", Address("r", kUpdated, kTtl), 0.5f, kUpdated + kTtl / 2 - 1, false, false},
      {"half at", Address("r", kUpdated, kTtl), 0.5f, kUpdated + kTtl / 2, false, true},
      {"ratio 0", Address("z", kUpdated, kTtl), 0.0f, kUpdated, false, true},
      {"AddAddress ttl 0", Address("t0", kUpdated, 0), 0.5f, kUpdated, false, true},
      {"ratio above 1 kept", Address("big", kUpdated, kTtl), 1.5f, kUpdated + kTtl, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InetAddressCache::GetInstance()->Clear();
    InetAddressCache::GetInstance()->SetAddressList("h", {row.cached});
    clock.SetWallMsec(static_cast<int64_t>(row.now));
    auto inner = std::make_shared<HoldingResolver>();
    auto resolver = CreateCachedDnsResolver(inner, row.ratio);
    capture_.Clear();
    auto seen = Lookup(resolver, "h");
    EXPECT_EQ(capture_.Count(6, "cache expired: h: ip = " + row.cached.ip), row.expired ? 1 : 0);
    EXPECT_EQ(capture_.Count(6, "request cache update: h"), row.refreshed ? 1 : 0);
    EXPECT_EQ(seen->size(), row.expired ? 0u : 1u);
    EXPECT_EQ(inner->held().size(), row.expired || row.refreshed ? 1u : 0u);
  }
}

TEST_F(CachedDnsResolverTest, EveryHitRefreshesAtRatioZero) {
  InetAddressCache::GetInstance()->AddAddress("h", "10.0.0.1");  // ttl 0
  auto resolver = CreateCachedDnsResolver(inner_, 0.5f);
  Lookup(resolver, "h");
  Lookup(resolver, "h");
  EXPECT_EQ(inner_->held().size(), 2u);
  EXPECT_EQ(capture_.Count(6, "cache hit: h: 10.0.0.1 [t]"), 2);
}

TEST_F(CachedDnsResolverTest, MarkAddress) {
  InetAddressCache::GetInstance()->AddAddressList("h", {Address("10.0.0.1", 1, 1000)});
  auto resolver = CreateCachedDnsResolver(inner_, 0.5f);
  resolver->MarkAddress("h", "10.0.0.1", true);
  EXPECT_EQ(InetAddressCache::GetInstance()->GetAddress("h")->ip, "10.0.0.1");
  resolver->MarkAddress("h", "10.0.0.1", false);
  EXPECT_EQ(InetAddressCache::GetInstance()->GetAddress("h")->ip, "");
  EXPECT_EQ(inner_->marks().values(),
            (std::vector<std::string>{"h|10.0.0.1|ok", "h|10.0.0.1|failed"}));
  Lookup(resolver, "h");
  EXPECT_EQ(capture_.Count(6, "cache miss: h [t]"), 1);

  InetAddressCache::GetInstance()->AddAddressList("h", {Address("10.0.0.2", 1, 1000)});
  resolver->MarkAddress("h", "", false);
  EXPECT_EQ(capture_.Count(1, "invalid ip: "), 1);
  EXPECT_EQ(inner_->marks().size(), 2u);
  EXPECT_EQ(InetAddressCache::GetInstance()->GetAddress("h")->ip, "10.0.0.2");
}

TEST_F(CachedDnsResolverTest, CancelReachesTheInner) {
  auto resolver = CreateCachedDnsResolver(inner_, 0.5f);
  auto request = base::net::CreateDnsRequest("h", 1, 8000, looper_.looper(), "t", false, false);
  resolver->Cancel(request);
  ASSERT_EQ(inner_->cancels().size(), 1u);
  EXPECT_EQ(inner_->cancels().values()[0], request);
}

TEST(CachedRefreshTimeTest, SaturatesInsteadOfOverflowing) {
  const float kInf = std::numeric_limits<float>::infinity();
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    uint64_t update_time;
    uint64_t ttl;
    float ratio;
    uint64_t expected;
  };
  const Row rows[] = {
      {1ull << 33, 1ull << 21, 0.5f, (1ull << 33) + (1ull << 20)},
      {1000, 86400000, kInf, kMax},      // an infinite product
      {1000, 0, kInf, 1000},             // 0 times infinity is no number: 0
      {1000, kMax - 5, 1.0f, kMax},      // a ttl near the limit
      {kMax - 5, kMax - 5, 1.0f, kMax},  // a sum beyond the limit
      {kMax, 0, 0.0f, kMax},
      {1700000000001, 0, 0.5f, 1700000000001},  // no rounding of the time itself
      {1000, 86400000, kNan, 1000},             // stored as 0 by the factory anyway
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CachedDnsResolver::RefreshTime(row.update_time, row.ttl, row.ratio), row.expected)
        << row.update_time << " " << row.ttl << " " << row.ratio;
  }
}

TEST_F(CachedDnsResolverTest, RatiosThatAreNoNumberOrNegativeCountAsZero) {
  const float ratios[] = {std::numeric_limits<float>::quiet_NaN(), -1.0f};
  for (float ratio : ratios) {
    InetAddressCache::GetInstance()->SetAddressList("h",
                                                    {Address("10.0.0.1", 1ull << 40, 86400000)});
    auto inner = std::make_shared<HoldingResolver>();
    hbtest::FakeClock clock(1ll << 40);
    Lookup(CreateCachedDnsResolver(inner, ratio), "h");
    EXPECT_EQ(inner->held().size(), 1u) << ratio;  // refreshed at once, as with 0
  }
  // An AddAddress entry under an infinite ratio refreshes on every hit.
  InetAddressCache::GetInstance()->Clear();
  InetAddressCache::GetInstance()->AddAddress("h", "10.0.0.1");
  auto inner = std::make_shared<HoldingResolver>();
  auto resolver = CreateCachedDnsResolver(inner, std::numeric_limits<float>::infinity());
  Lookup(resolver, "h");
  Lookup(resolver, "h");
  EXPECT_EQ(inner->held().size(), 2u);
}

TEST_F(CachedDnsResolverTest, WithoutAnInnerResolver) {
  auto resolver = CreateCachedDnsResolver(nullptr, 0.5f);
  auto miss = Lookup(resolver, "h");
  ASSERT_EQ(miss->size(), 1u);
  EXPECT_EQ(miss->values()[0].error, -118);
  EXPECT_EQ(miss->values()[0].detail, -999);

  InetAddressCache::GetInstance()->AddAddressList("h", {Address("10.0.0.1", 1, 86400000)});
  hbtest::FakeClock clock(2);
  auto hit = Lookup(resolver, "h");
  ASSERT_EQ(hit->size(), 1u);
  EXPECT_EQ(hit->values()[0].ips, (std::vector<std::string>{"10.0.0.1"}));
  resolver->MarkAddress("h", "", false);
  EXPECT_EQ(capture_.Count(1, "invalid ip: "), 1);
  resolver->MarkAddress("h", "10.0.0.1", false);
  EXPECT_EQ(InetAddressCache::GetInstance()->GetAddress("h")->ip, "");
  resolver->Cancel(base::net::CreateDnsRequest("h", 1, 8000, nullptr, "t", false, false));
}

}  // namespace
