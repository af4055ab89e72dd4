// The dual resolver over real resolvers, inside a private namespace with a
// fake name server answering NXDOMAIN: no query leaves the machine.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/net/cached_dns_resolver.h"
#include "core/net/dns_resolver.h"
#include "core/net/dual_dns_resolver.h"
#include "core/net/static_dns_resolver.h"
#include "core/threading/looper_thread.h"
#include "tests/core/net/dns_test_resolver.h"
#include "tests/support/log_capture.h"
#include "tests/support/namespace_names.h"

namespace {

using base::threading::LooperThread;

TEST(DualDnsNamespaceTest, StaticPrimaryAndCachedSecondaryOverTheLocalResolver) {
  hbtest::InPrivateNames("127.0.0.1 localhost\n", [](hbtest::FakeNameServer& server) {
    // The loopers start inside the private namespace, before look_up asks for IOLooper, and are
    // shut down before the callback ends.
    LooperThread::InitializeLoopers("dualns");
    hbtest::LogCapture capture;
    auto local = base::net::DnsResolver::GetLocal();
    // The primary is the static resolver and the secondary the cached one, both over the same
    // local resolver. DnsType 0 in the log lines below is the primary and 1 the secondary.
    auto dual = base::net::CreateDnsScheduler(base::net::CreateStaticDnsResolver(local),
                                              base::net::CreateCachedDnsResolver(local, 0.5f));
    // Blocks until the delegate has run, so seen outlives its use. If no answer comes, the EXPECT
    // fails and a default result is returned.
    auto look_up = [&](const std::string& host) {
      hbtest::Recorder<hbtest::SeenResult> seen;
      auto request = base::net::CreateDnsRequest(host, 443, 8000, LooperThread::IOLooper(),
                                                 "conn_1", false, false);
      hbtest::RecordInto(request, &seen);
      dual->Lookup(request);
      EXPECT_TRUE(seen.WaitForCount(1));
      return seen.empty() ? hbtest::SeenResult() : seen.values()[0];
    };

    EXPECT_EQ(look_up("localhost").error, 0);
    EXPECT_EQ(
        capture.Count(6, "Use primary dns resolver: host = localhost, connection_id = conn_1"), 1);
    EXPECT_EQ(
        capture.Count(6, "Update dns request record , host = localhost, DnsType = 0, failed = 0"),
        1);

    // The primary fails with -118, the secondary is tried, misses its cache and fails as well; the
    // caller gets the secondary's failure as its answer.
    const hbtest::SeenResult failed = look_up("nothing.invalid");
    EXPECT_EQ(failed.error, -118);
    // At least one, since a single lookup may send several queries, for instance one per address
    // family.
    EXPECT_GE(server.queries(), 1);
    EXPECT_EQ(capture.Count(6, "Use primary dns resolver: host = nothing.invalid"), 1);
    EXPECT_EQ(capture.Count(6, "Use next one dns resolver: error = -118, detail_error = "), 1);
    EXPECT_EQ(capture.Count(6, "Use secondary dns resolver: host = nothing.invalid"), 1);
    EXPECT_EQ(capture.Count(6, "cache miss: nothing.invalid [conn_1]"), 1);
    EXPECT_EQ(capture.Count(
                  6, "Update dns request record , host = nothing.invalid, DnsType = 1, failed = 1"),
              1);
    // Counts 1 and 1 now: the next lookup takes the primary again.
    look_up("nothing.invalid");
    // Two in total: one from the first lookup of this host and one from the repeat.
    EXPECT_EQ(capture.Count(6, "Use primary dns resolver: host = nothing.invalid"), 2);
    LooperThread::UnInitializeLoopers();
  });
}

}  // namespace
