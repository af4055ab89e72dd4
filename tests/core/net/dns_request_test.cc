/*
 * Exercises a DNS request and the resolver base class through a HoldingResolver, which keeps each
 * looked-up request until the test answers it by index. A lookup moves to the request's looper, or
 * stays on the caller's thread without one, and the result comes back through the shared delivery
 * code to a delegate that copies it into a Recorder. Held indexes follow lookup order, so the
 * tests fix that order before they answer. Time-outs, cancels and refused posts are checked by
 * what the recorder holds and by the captured log lines.
 */
#include "core/net/dns_request.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <uv.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/net/dns_resolver.h"
#include "core/threading/looper_thread.h"
#include "tests/core/net/dns_test_resolver.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

namespace {

using base::net::CreateDnsRequest;
using base::net::DnsRequest;
using base::net::DnsResolver;
using hbtest::HoldingResolver;
using hbtest::Recorder;
using hbtest::SeenResult;

// Start of the log line for a result that finds no delegate; the tests append the error, the
// address and the tag.
constexpr char kNoDelegate[] = "no delegate, the request may be canceled: err = ";

// Reads the id from inside a task on the looper; RunSync returns after the task has run, so id is
// set by then.
std::thread::id ThreadOf(hbtest::RunningLooper& looper) {
  std::thread::id id;
  looper.RunSync([&] { id = std::this_thread::get_id(); });
  return id;
}

TEST(CreateDnsRequestTest, ShortTimeOutsAreRaisedWithOneLine) {
  hbtest::LogCapture capture;
  auto raised = CreateDnsRequest("h", 1, 0, nullptr, "t", false, false);
  EXPECT_EQ(raised->Timeout(), 3000u);
  EXPECT_EQ(capture.Count(1, "timeout should greater than min timeout 3000: 0"), 1);
  auto kept = CreateDnsRequest("", 2, 3000, nullptr, "u", true, true);
  EXPECT_EQ(kept->Timeout(), 3000u);
  // This shorter text would match a line for either request, so a count still at 1 shows that
  // exactly 3000 is accepted without a log line.
  EXPECT_EQ(capture.Count(1, "timeout should greater than min timeout"), 1);
  EXPECT_EQ(kept->Host(), "");
  EXPECT_EQ(kept->Port(), 2);
  EXPECT_EQ(kept->Tag(), "u");
  EXPECT_TRUE(kept->IgnoreCache());
  EXPECT_TRUE(kept->IsCacheUpdate());
  EXPECT_EQ(kept->DnsType(), 0);
  EXPECT_EQ(kept->Looper(), nullptr);
  // A request starts without a delegate; a result that arrives before SetDelegate would have no
  // receiver.
  EXPECT_EQ(kept->Delegate().Load(), nullptr);
  kept->SetDnsType(1);
  EXPECT_EQ(kept->DnsType(), 1);
}

// Every case that needs the 3000 ms minimum to pass, side by side, so the
// suite waits once.
TEST(DnsRequestTimeOutTest, TimeOutsAnswersAndCancelsSideBySide) {
  hbtest::LogCapture capture;
  hbtest::RunningLooper looper("dns");
  auto resolver = std::make_shared<HoldingResolver>();
  Recorder<SeenResult> late, twice, answered, cancelled;
  auto make = [&](const char* tag, Recorder<SeenResult>* recorder) {
    auto request = CreateDnsRequest("host", 80, 3000, looper.looper(), tag, false, false);
    hbtest::RecordInto(request, recorder);
    return request;
  };
  auto late_request = make("late", &late);
  auto twice_request = make("twice", &twice);
  auto answered_request = make("answered", &answered);
  auto cancelled_request = make("cancelled", &cancelled);
  // One task issues all the lookups, which fixes the held indexes: 0 is late, 1 and 2 are both
  // twice, 3 is answered and 4 is cancelled. Answer(3) below relies on this.
  looper.RunSync([&] {
    resolver->Lookup(late_request);
    resolver->Lookup(twice_request);
    resolver->Lookup(twice_request);  // the second time-out replaces the first
    resolver->Lookup(answered_request);
    resolver->Lookup(cancelled_request);
  });
  resolver->Answer(3, hbtest::ResultWith({"127.0.0.1"}));
  resolver->Cancel(cancelled_request);
  ASSERT_TRUE(answered.WaitForCount(1));

  // A task posted after every time-out, with the same delay, runs after them.
  hbtest::Gate after_time_outs;
  looper.looper()->PostRunnable([&] { after_time_outs.Open(); }, 3000);
  ASSERT_TRUE(after_time_outs.Wait());
  looper.RunSync([] {});

  // A time-out reaches the delegate as error -103 with detail 0 and no addresses.
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late.values()[0].error, -103);
  EXPECT_EQ(late.values()[0].detail, 0);
  EXPECT_TRUE(late.values()[0].ips.empty());
  EXPECT_EQ(capture.Count(6, "host [late]"), 1);
  // Two lookups of one request still give a single time-out, because the second replaced the
  // first.
  EXPECT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice.values()[0].error, -103);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered.values()[0].error, 0);
  EXPECT_TRUE(cancelled.empty());

  // The late answer reaches nobody.
  resolver->Answer(0, hbtest::ResultWith({"10.1.1.1"}));
  looper.RunSync([] {});
  EXPECT_EQ(late.size(), 1u);
  // The 0 after the prefix is the error of the late answer itself, not the -103 that was delivered
  // earlier.
  EXPECT_EQ(capture.Count(6, std::string(kNoDelegate) + "0, ip = 10.1.1.1 [late]"), 1);
}

TEST(DnsResolverTest, DeliveryAddsASocketAddressForTheFirstAddress) {
  struct Row {
    std::vector<std::string> ips;
    int error;
    int family;
    std::string address;
  };
  // The expected detail comes from libuv itself, so the test needs no hard-coded error number. The
  // assertion makes sure it is a real failure code.
  sockaddr_in6 scratch{};
  const int not_an_ip = uv_ip6_addr("not-an-ip", 8443, &scratch);
  ASSERT_NE(not_an_ip, 0);
  const Row rows[] = {
      {{"127.0.0.1", "::1"}, 0, AF_INET, "127.0.0.1"},
      {{"::1", "127.0.0.1"}, 0, AF_INET6, "::1"},
      {{"not-an-ip", "127.0.0.1"}, -101, AF_UNSPEC, ""},
      {{}, -118, AF_UNSPEC, ""},
  };
  hbtest::RunningLooper looper("dns");
  auto resolver = std::make_shared<HoldingResolver>();
  hbtest::LogCapture capture;
  // The resolver is shared by all rows and each row looks up once, so row i is held at index i.
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    Recorder<SeenResult> seen;
    auto request = CreateDnsRequest("h", 8443, 5000, looper.looper(), "sa", false, false);
    hbtest::RecordInto(request, &seen);
    resolver->Lookup(request);
    resolver->Answer(i, hbtest::ResultWith(row.ips, row.ips.empty() ? -118 : 0));
    ASSERT_TRUE(seen.WaitForCount(1));
    const SeenResult got = seen.values()[0];
    EXPECT_EQ(got.error, row.error) << i;
    EXPECT_EQ(got.ips, row.ips) << i;  // kept, even when the first is no ip
    EXPECT_EQ(got.family, row.family) << i;
    EXPECT_EQ(got.address, row.address) << i;
    // The port is taken from the request; without a socket address the recorded port stays at its
    // default of 0.
    EXPECT_EQ(got.port, row.family != AF_UNSPEC ? 8443 : 0) << i;
    if (row.error == -101) {
      EXPECT_EQ(got.detail, not_an_ip);
    }
  }
  EXPECT_EQ(capture.Count(1, "h: ip: not-an-ip: err = " + std::to_string(not_an_ip) + " [sa]"), 1);
}

TEST(DnsResolverTest, ASocketAddressFromAnotherThreadIsCopiedBeforeThePost) {
  hbtest::RunningLooper looper("dns");
  auto resolver = std::make_shared<HoldingResolver>();
  Recorder<SeenResult> seen;
  auto request = CreateDnsRequest("h", 1, 5000, looper.looper(), "copy", false, false);
  hbtest::RecordInto(request, &seen);
  resolver->Lookup(request);
  // The lookup must have reached the resolver before the looper is blocked, otherwise it would
  // queue behind the blocking task and there would be nothing to answer.
  ASSERT_TRUE(resolver->held().WaitForCount(1));
  hbtest::Gate hold;
  looper.looper()->PostRunnable([&] { hold.Wait(); }, 0);  // keeps the delivery queued
  {
    auto address = std::make_unique<sockaddr_in>();
    ASSERT_EQ(uv_ip4_addr("127.0.0.7", 4242, address.get()), 0);
    base::net::DnsResult result = hbtest::ResultWith({"127.0.0.7"});
    // The result brings its own address with port 4242 while the request says 1, so the port seen
    // at the end shows which of the two was delivered.
    result.sock_addr = reinterpret_cast<const sockaddr*>(address.get());
    resolver->Answer(0, result);
  }  // the caller's address is gone before the delivery runs
  hold.Open();
  ASSERT_TRUE(seen.WaitForCount(1));
  EXPECT_EQ(seen.values()[0].address, "127.0.0.7");
  EXPECT_EQ(seen.values()[0].port, 4242);
}

TEST(DnsResolverTest, LookupFromAPlainThreadRunsOnTheLooper) {
  hbtest::RunningLooper looper("dns");
  auto resolver = std::make_shared<HoldingResolver>();
  auto request = CreateDnsRequest("h", 1, 5000, looper.looper(), "plain", false, false);
  resolver->Lookup(request);
  ASSERT_TRUE(resolver->held().WaitForCount(1));
  // DoLookup records the thread it runs on, which must be the looper's and not this one.
  EXPECT_EQ(resolver->held().values()[0].thread, ThreadOf(looper));
  resolver->Cancel(request);
}

TEST(DnsResolverTest, ARefusingLooperAnswersAtOnce) {
  hbtest::RunningLooper stopped("stopped");
  stopped.Stop();
  // Two ways to refuse a post: a looper that has been stopped, and the one returned for id 42.
  const std::shared_ptr<base::threading::Looper> loopers[] = {
      stopped.looper(), base::threading::LooperThread::LooperById(42)};  // quit, "empty"
  auto resolver = std::make_shared<HoldingResolver>();
  for (const auto& looper : loopers) {
    Recorder<SeenResult> seen;
    auto request = CreateDnsRequest("h", 1, 5000, looper, "refused", false, false);
    hbtest::RecordInto(request, &seen);
    resolver->Lookup(request);
    ASSERT_EQ(seen.size(), 1u) << looper->Name();  // before Lookup returned
    EXPECT_EQ(seen.values()[0].error, -118);
    // Detail -999 marks the refused post, while -118 is also the error used for an empty answer.
    EXPECT_EQ(seen.values()[0].detail, -999);
  }
  // The refusal is answered before DoLookup is reached, so the resolver never held either request.
  EXPECT_TRUE(resolver->held().empty());
}

TEST(DnsResolverTest, ARequestWithoutLooperStaysOnTheCallingThread) {
  auto resolver = std::make_shared<HoldingResolver>();
  Recorder<SeenResult> seen;
  auto request = CreateDnsRequest("h", 1, 3000, nullptr, "none", false, false);
  hbtest::RecordInto(request, &seen);
  resolver->Lookup(request);
  // With no looper nothing is posted, so the sizes here and after Answer can be checked without
  // waiting.
  ASSERT_EQ(resolver->held().size(), 1u);
  EXPECT_EQ(resolver->held().values()[0].thread, std::this_thread::get_id());
  resolver->Answer(0, hbtest::ResultWith({"::1"}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.values()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(seen.values()[0].family, AF_INET6);
  EXPECT_EQ(seen.values()[0].port, 1);
}

TEST(DnsResolverTest, ProcessWideSlot) {
  EXPECT_NE(DnsResolver::GetGlobal(), nullptr);
  // The slot starts out holding the local resolver, and GetLocal returns the same instance on
  // every call.
  EXPECT_EQ(DnsResolver::GetGlobal(), DnsResolver::GetLocal());
  EXPECT_EQ(DnsResolver::GetLocal(), DnsResolver::GetLocal());
  auto mine = std::make_shared<HoldingResolver>();
  DnsResolver::SetGlobal(mine);
  EXPECT_EQ(DnsResolver::GetGlobal(), mine);
  // Null is accepted and empties the slot, while GetLocal goes on working.
  DnsResolver::SetGlobal(nullptr);
  EXPECT_EQ(DnsResolver::GetGlobal(), nullptr);
  EXPECT_NE(DnsResolver::GetLocal(), nullptr);
  // Later tests in this process share the slot, so the local resolver is put back.
  DnsResolver::SetGlobal(DnsResolver::GetLocal());
}

TEST(DnsResolverTest, CheckIp) {
  sockaddr_in6 scratch{};
  struct Row {
    const char* ip;
    int expected;
  };
  // Text that is no address must yield the same code as libuv's IPv6 parser, so those expectations
  // are computed. The fe80::1%lo row shows that a zone suffix is accepted.
  const Row rows[] = {
      {"127.0.0.1", 0},
      {"::1", 0},
      {"fe80::1%lo", 0},
      {"localhost", uv_ip6_addr("localhost", 0, &scratch)},
      {"", uv_ip6_addr("", 0, &scratch)},
  };
  for (const Row& row : rows) EXPECT_EQ(DnsResolver::CheckIp(row.ip, 443), row.expected) << row.ip;
  // The table only compares two codes; this makes sure that the one for a host name is not 0.
  EXPECT_NE(DnsResolver::CheckIp("localhost", 443), 0);
}

TEST(DnsResolverTest, BaseMarkAddressDoesNothing) {
  // Overrides just DoLookup and Cancel, so the call below reaches the base MarkAddress.
  struct Plain : DnsResolver {
    void DoLookup(std::shared_ptr<base::threading::Looper>, std::shared_ptr<DnsRequest>) override {}
    void Cancel(std::shared_ptr<DnsRequest>) override {}
  };
  auto plain = std::make_shared<Plain>();
  plain->MarkAddress("h", "1.2.3.4", false);  // no effect, no crash
}

}  // namespace
