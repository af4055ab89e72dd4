// Cached over static over the real local resolver, for "localhost" with a
// table entry: nothing depends on what the machine's hosts file holds
// beyond "localhost" resolving.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/net/cached_dns_resolver.h"
#include "core/net/dns_resolver.h"
#include "core/net/inet_address_cache.h"
#include "core/net/static_dns_resolver.h"
#include "tests/core/net/dns_test_resolver.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/log_capture.h"

namespace {

TEST(DnsResolverCompositionTest, CachedOverStaticOverLocal) {
  base::net::InetAddressCache::GetInstance()->Clear();
  base::net::StaticDnsResolver::SetStaticAddressList("localhost", {"127.0.0.9"});
  auto resolver = base::net::CreateCachedDnsResolver(
      base::net::CreateStaticDnsResolver(base::net::DnsResolver::GetLocal()), 0.5f);
  hbtest::LogCapture capture;
  hbtest::RunningLooper looper("compose");
  auto look_up = [&] {
    hbtest::Recorder<hbtest::SeenResult> seen;
    auto request =
        base::net::CreateDnsRequest("localhost", 443, 8000, looper.looper(), "c", false, false);
    hbtest::RecordInto(request, &seen);
    resolver->Lookup(request);
    EXPECT_TRUE(seen.WaitForCount(1));
    looper.RunSync([] {});
    EXPECT_EQ(seen.size(), 1u);
    return seen.empty() ? hbtest::SeenResult() : seen.values()[0];
  };

  const hbtest::SeenResult first = look_up();
  EXPECT_EQ(first.error, 0);
  ASSERT_GE(first.ips.size(), 2u);
  EXPECT_EQ(first.ips.back(), "127.0.0.9");
  EXPECT_NE(first.ips.front(), "127.0.0.9");  // the system's addresses come first
  EXPECT_EQ(capture.Count(6, "cache miss: localhost [c]"), 1);

  // Lists are stored in reverse: the hit is the answer's last address.
  const hbtest::SeenResult second = look_up();
  EXPECT_EQ(second.ips, (std::vector<std::string>{"127.0.0.9"}));
  EXPECT_EQ(second.address, "127.0.0.9");
  EXPECT_EQ(second.port, 443);
  EXPECT_EQ(capture.Count(6, "cache hit: localhost: 127.0.0.9 [c]"), 1);
}

}  // namespace
