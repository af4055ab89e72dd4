/*
 * Checks how a resolver with a fixed address table combines that table with the answers of an
 * inner resolver. The inner one is a fake that either answers at once or holds a request until the
 * test answers it, and lookups run on a looper thread owned by the fixture. The table is set
 * through static calls and not through a resolver, so entries outlast a test; the tests therefore
 * use different host names. Results are recorded by the request's delegate and compared afterwards
 * on the test thread.
 */
#include "core/net/static_dns_resolver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/core/net/dns_test_resolver.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

namespace {

using base::net::CreateStaticDnsResolver;
using base::net::DnsRequest;
using base::net::StaticDnsResolver;
using hbtest::HoldingResolver;
using hbtest::Recorder;
using hbtest::SeenResult;
using Ips = std::vector<std::string>;

class StaticDnsResolverTest : public ::testing::Test {
 protected:
  // The request records its answer through the given pointer, so the recorder must live until no
  // answer can arrive any more.
  std::shared_ptr<DnsRequest> Request(const std::string& host, Recorder<SeenResult>* seen) {
    auto request =
        base::net::CreateDnsRequest(host, 8080, 8000, looper_.looper(), "s", false, false);
    hbtest::RecordInto(request, seen);
    return request;
  }
  // RunSync returns once Lookup has returned, which need not mean that the answer is there; the
  // wait covers one delivered later. After a timeout a default SeenResult comes back, so the
  // caller's comparisons fail without an index into an empty list.
  SeenResult LookUp(const std::shared_ptr<base::net::DnsResolver>& resolver,
                    const std::string& host) {
    Recorder<SeenResult> seen;
    auto request = Request(host, &seen);
    looper_.RunSync([&] { resolver->Lookup(request); });
    EXPECT_TRUE(seen.WaitForCount(1));
    return seen.empty() ? SeenResult() : seen.values()[0];
  }

  hbtest::LogCapture capture_;
  hbtest::RunningLooper looper_{"static"};
  std::shared_ptr<HoldingResolver> inner_ = std::make_shared<HoldingResolver>();
};

TEST_F(StaticDnsResolverTest, TableAddressesFollowTheInnerAnswer) {
  struct Row {
    const char* host;
    Ips table;
    Ips inner;
    Ips delivered;
  };
  // Table addresses go after the inner ones and duplicates are kept: {"a"} with {"a"} gives {"a",
  // "a"}.
  const Row rows[] = {
      {"t.one", {"x", "y"}, {"a", "b"}, {"a", "b", "x", "y"}},
      {"t.dup", {"a"}, {"a"}, {"a", "a"}},
      {"t.off", {}, {"a"}, {"a"}},
      {"T.Case", {"x"}, {"a"}, {"a"}},  // the table has "t.case", not this form
  };
  // Filled first so that the row's empty list has an entry to clear; the lookup then delivers the
  // inner address alone.
  StaticDnsResolver::SetStaticAddressList("t.off", {"z"});
  StaticDnsResolver::SetStaticAddressList("t.case", {"x"});
  auto resolver = CreateStaticDnsResolver(inner_);
  for (const Row& row : rows) {
    // Skipping the store leaves just the lower-case entry, so the row shows that host names are
    // matched with case.
    if (std::string(row.host) != "T.Case")
      StaticDnsResolver::SetStaticAddressList(row.host, row.table);
    inner_->AnswerAtOnce(hbtest::ResultWith(row.inner));
    EXPECT_EQ(LookUp(resolver, row.host).ips, row.delivered) << row.host;
    EXPECT_EQ(capture_.Count(6, std::string(row.host) + " [s]"), 1) << row.host;
  }
  EXPECT_EQ(capture_.Count(6, "t.one: x, y"), 1);
}

TEST_F(StaticDnsResolverTest, AnInnerFailureKeepsItsErrorAndGainsTheTable) {
  StaticDnsResolver::SetStaticAddressList("fail.test", {"127.0.0.5", "::1"});
  inner_->AnswerAtOnce(hbtest::ResultWith({}, -118));
  const SeenResult got = LookUp(CreateStaticDnsResolver(inner_), "fail.test");
  // The inner error stays although addresses were added, so a receiver cannot take a nonzero error
  // to mean an empty list.
  EXPECT_EQ(got.error, -118);
  EXPECT_EQ(got.ips, (Ips{"127.0.0.5", "::1"}));
  // With no inner address, the first table entry becomes the chosen address; the port is the one
  // from the request.
  EXPECT_EQ(got.address, "127.0.0.5");
  EXPECT_EQ(got.port, 8080);
}

TEST_F(StaticDnsResolverTest, TheDelegateMayChangeTheTable) {
  StaticDnsResolver::SetStaticAddressList("re.test", {"1.1.1.1"});
  inner_->AnswerAtOnce(hbtest::ResultWith({"2.2.2.2"}));
  auto resolver = CreateStaticDnsResolver(inner_);
  Recorder<SeenResult> seen;
  auto request =
      base::net::CreateDnsRequest("re.test", 1, 8000, looper_.looper(), "s", false, false);
  // Set by hand instead of through Request, because this delegate has to change the table while
  // the answer is being delivered.
  request->SetDelegate(std::make_shared<DnsRequest::Callback>([&](base::net::DnsResult& result) {
    StaticDnsResolver::SetStaticAddressList("re.test", {"3.3.3.3"});  // under the held mutex
    seen.Add(hbtest::Seen(result));
  }));
  looper_.RunSync([&] { resolver->Lookup(request); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.values()[0].ips, (Ips{"2.2.2.2", "1.1.1.1"}));
  EXPECT_EQ(LookUp(resolver, "re.test").ips, (Ips{"2.2.2.2", "3.3.3.3"}));
}

TEST_F(StaticDnsResolverTest, AResolverDestroyedDuringALookupDropsTheAnswer) {
  auto resolver = CreateStaticDnsResolver(inner_);
  Recorder<SeenResult> seen;
  auto request = Request("gone.test", &seen);
  looper_.RunSync([&] { resolver->Lookup(request); });
  // The inner resolver was given no ready answer, so the request is still pending when the test
  // drops its reference to the outer one.
  resolver.reset();
  inner_->Answer(0, hbtest::ResultWith({"10.0.0.1"}));
  // An empty task run to its end on the looper gives anything queued there earlier its turn, so an
  // empty recorder means a dropped answer and not a late one.
  looper_.RunSync([] {});
  EXPECT_TRUE(seen.empty());
}

TEST_F(StaticDnsResolverTest, MarkAddressAndCancelPassThrough) {
  auto resolver = CreateStaticDnsResolver(inner_);
  resolver->MarkAddress("h", "10.0.0.1", false);
  auto request = base::net::CreateDnsRequest("h", 1, 8000, looper_.looper(), "s", false, false);
  resolver->Cancel(request);
  EXPECT_EQ(inner_->marks().values(), (Ips{"h|10.0.0.1|failed"}));
  ASSERT_EQ(inner_->cancels().size(), 1u);
  EXPECT_EQ(inner_->cancels().values()[0], request);
}

TEST_F(StaticDnsResolverTest, WithoutAnInnerResolverTheTableAlone) {
  StaticDnsResolver::SetStaticAddressList("alone.test", {"127.0.0.3"});
  // A null inner resolver is allowed: the lookup reports error -118 with detail -999, yet still
  // delivers the table's address.
  auto resolver = CreateStaticDnsResolver(nullptr);
  const SeenResult got = LookUp(resolver, "alone.test");
  EXPECT_EQ(got.error, -118);
  EXPECT_EQ(got.detail, -999);
  EXPECT_EQ(got.ips, (Ips{"127.0.0.3"}));
  EXPECT_EQ(got.address, "127.0.0.3");
  resolver->MarkAddress("alone.test", "127.0.0.3", false);  // nothing to tell
  resolver->Cancel(base::net::CreateDnsRequest("h", 1, 8000, nullptr, "s", false, false));
}

}  // namespace
