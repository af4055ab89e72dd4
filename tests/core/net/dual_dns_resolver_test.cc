/*
 * Drives a scheduler built from two resolvers and checks which one is asked, how many results
 * reach the caller and what failure counts are left behind. Start runs a lookup on the fixture's
 * looper, the resolvers count what they were asked, and a recorder collects the results. The
 * counts live per host in one process-wide cache that outlasts a test, so lookups that must start
 * from zero need a host name no other lookup uses. The last fixture checks that a connectivity
 * change empties that cache.
 */
#include "core/net/dual_dns_resolver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/utils/network_util.h"
#include "core/net/dns_request_record_cache.h"
#include "platform/network_watcher.h"
#include "platform/system_root.h"
#include "tests/core/net/dns_test_resolver.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

namespace {

using base::net::CreateDnsScheduler;
using base::net::DnsRequest;
using base::net::DnsRequestRecordCache;
using hbtest::HoldingResolver;
using hbtest::Recorder;
using hbtest::SeenResult;

DnsRequestRecordCache* Records() { return DnsRequestRecordCache::GetInstance(); }

// A resolver that answers every lookup at once with `error` (0: one
// address), or holds it when asked to (its time-out then ends it).
std::shared_ptr<HoldingResolver> Scripted(const char* how) {
  // Strings other than the two tested below leave the resolver holding, so a misspelt script
  // behaves like "hold".
  auto resolver = std::make_shared<HoldingResolver>();
  const std::string script = how;
  if (script == "ok") resolver->AnswerAtOnce(hbtest::ResultWith({"10.0.0.1"}));
  if (script == "fail") resolver->AnswerAtOnce(hbtest::ResultWith({}, -118));
  return resolver;  // "hold": never answers
}

class DualDnsResolverTest : public ::testing::Test {
 protected:
  // Returns once Lookup itself has returned, which may be before any answer, so callers wait on
  // the recorder. The caller also decides how long the scheduler lives.
  std::shared_ptr<Recorder<SeenResult>> Start(const std::shared_ptr<base::net::DnsResolver>& dual,
                                              const std::string& host) {
    auto seen = std::make_shared<Recorder<SeenResult>>();
    auto request =
        base::net::CreateDnsRequest(host, 80, 3000, looper_.looper(), "conn", false, false);
    // The callback shares ownership of the recorder, so a late result still has somewhere to go
    // after the test has dropped its own pointer.
    request->SetDelegate(std::make_shared<DnsRequest::Callback>(
        [seen](base::net::DnsResult& result) { seen->Add(hbtest::Seen(result)); }));
    looper_.RunSync([&] { dual->Lookup(request); });
    return seen;
  }

  // Declared before the looper, so it is destroyed after it and still captures what the looper
  // thread logs while stopping.
  hbtest::LogCapture capture_;
  hbtest::RunningLooper looper_{"dual"};
};

TEST_F(DualDnsResolverTest, CountProgression) {
  struct Row {
    const char* name;
    const char* primary;
    const char* secondary;
    // Type 0 is the primary and 1 the secondary. A failure adds one to that side's count for the
    // host.
    std::vector<std::pair<int, bool>> before;  // (type, failed) updates first
    size_t primary_asked;
    size_t secondary_asked;
    int error;
    bool prefers_secondary_after;
  };
  // The secondary is preferred only while the primary's count is the larger; a tie goes to the
  // primary. Third row: from 0 and 2 the primary fails (1 and 2), is still the lower, is asked
  // again and fails (2 and 2), so the secondary is never asked and the tie leaves no preference.
  const Row rows[] = {
      {"first lookup, success", "ok", "fail", {}, 1, 0, 0, false},
      {"primary fails, secondary succeeds", "fail", "ok", {}, 1, 1, 0, true},
      {"already 0 and 2: the retry asks the primary again",
       "fail",
       "ok",
       {{1, true}, {1, true}},
       2,
       0,
       -118,
       false},
      {"a success never goes below 0", "fail", "fail", {{0, false}}, 1, 1, -118, false},
      {"counts 1 and 0 go straight to the secondary", "fail", "ok", {{0, true}}, 0, 1, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row name doubles as the host, which gives each row fresh counts. The log lines checked
    // below contain these names, so renaming a row means changing them too.
    const std::string host = row.name;
    for (const auto& [type, failed] : row.before) {
      Records()->SaveOrUpdateRequestRecord(host, type, failed, "seed");
    }
    auto primary = Scripted(row.primary);
    auto secondary = Scripted(row.secondary);
    // The scheduler is a temporary that is gone after this statement. That suits scripts that
    // answer at once; a holding one needs a named scheduler, since destroying it drops the answer.
    auto seen = Start(CreateDnsScheduler(primary, secondary), host);
    ASSERT_TRUE(seen->WaitForCount(1));
    // An empty task run to its end lets everything queued before it finish, so a second delivery
    // already posted would show in the size check.
    looper_.RunSync([] {});
    EXPECT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->values()[0].error, row.error);
    EXPECT_EQ(primary->held().size(), row.primary_asked);
    EXPECT_EQ(secondary->held().size(), row.secondary_asked);
    EXPECT_EQ(Records()->PreferSecondary(host), row.prefers_secondary_after);
  }
  // "a success never goes below 0": one failure each leaves 1 and 1.
  EXPECT_EQ(capture_.Count(6,
                           "Update dns request record , host = a success never goes below 0, "
                           "DnsType = 0, failed = 0, connection_id = seed"),
            1);
  EXPECT_EQ(capture_.Count(6, "host = first lookup, success, round = 0,dns_type = 0 [conn]"), 1);
  EXPECT_EQ(
      capture_.Count(6, "host = primary fails, secondary succeeds, round = 1,dns_type = 1 [conn]"),
      1);
  // Three rows start with a failing primary. Two of them fail on the retry as well, and those
  // second failures must not add to this count: there is one retry at most.
  EXPECT_EQ(capture_.Count(
                6, "Use next one dns resolver: error = -118, detail_error = 0connection_id = conn"),
            3);
  EXPECT_EQ(capture_.Count(6,
                           "Use secondary dns resolver: host = counts 1 and 0 go straight to the "
                           "secondary, connection_id = conn"),
            1);
}

// A time-out ends the lookup in either round: in round 0 the other resolver is not tried, in round
// 1 the time-out of the retry is the result. Both lookups start before the first wait, so their
// time-outs overlap instead of adding up.
TEST_F(DualDnsResolverTest, TimeOutsAreDeliveredOnceWithoutRetry) {
  auto held_primary = Scripted("hold");
  auto unused = Scripted("ok");
  auto dual0 = CreateDnsScheduler(held_primary, unused);
  auto round0 = Start(dual0, "t.round0");
  auto failing = Scripted("fail");
  auto held_secondary = Scripted("hold");
  auto dual1 = CreateDnsScheduler(failing, held_secondary);
  auto round1 = Start(dual1, "t.round1");
  ASSERT_TRUE(round0->WaitForCount(1));
  ASSERT_TRUE(round1->WaitForCount(1));
  // Past the retry's own time-out too: a second delivery would be in.
  hbtest::Gate later;
  // The delay equals the 3000 given to each request, so a retry begun at the first time-out would
  // have ended by then as well.
  looper_.looper()->PostRunnable([&] { later.Open(); }, 3000);
  ASSERT_TRUE(later.Wait());
  EXPECT_EQ(round0->size(), 1u);
  EXPECT_EQ(round0->values()[0].error, -103);
  EXPECT_EQ(held_primary->held().size(), 1u);
  // This resolver would have answered with an address, so asking it after the time-out would show
  // here.
  EXPECT_EQ(unused->held().size(), 0u);
  EXPECT_TRUE(Records()->PreferSecondary("t.round0"));  // 1 and 0
  EXPECT_EQ(round1->size(), 1u);
  EXPECT_EQ(round1->values()[0].error, -103);
  EXPECT_EQ(held_secondary->held().size(), 1u);
  EXPECT_FALSE(Records()->PreferSecondary("t.round1"));  // 1 and 1
}

// Records the order of calls across the two resolvers.
class OrderResolver : public base::net::DnsResolver {
 public:
  // Both resolvers write to the same list, which the test owns and which must outlive them.
  OrderResolver(std::string name, Recorder<std::string>* calls)
      : name_(std::move(name)), calls_(calls) {}
  void DoLookup(std::shared_ptr<base::threading::Looper>, std::shared_ptr<DnsRequest>) override {}
  void MarkAddress(const std::string&, const std::string& ip, bool) override {
    calls_->Add(name_ + " mark " + ip);
  }
  void Cancel(std::shared_ptr<DnsRequest>) override { calls_->Add(name_ + " cancel"); }

 private:
  std::string name_;
  Recorder<std::string>* calls_;
};

// The list is read straight after the calls without any waiting, so the scheduler has to forward
// both of them before it returns.
TEST_F(DualDnsResolverTest, MarkAddressAndCancelReachBothPrimaryFirst) {
  Recorder<std::string> calls;
  auto dual = CreateDnsScheduler(std::make_shared<OrderResolver>("primary", &calls),
                                 std::make_shared<OrderResolver>("secondary", &calls));
  dual->MarkAddress("h", "1.2.3.4", false);
  dual->Cancel(base::net::CreateDnsRequest("h", 1, 3000, nullptr, "t", false, false));
  EXPECT_EQ(calls.values(),
            (std::vector<std::string>{"primary mark 1.2.3.4", "secondary mark 1.2.3.4",
                                      "primary cancel", "secondary cancel"}));
}

// Either resolver may be null, or both. A lone one takes both rounds, and with none the lookup
// still completes, with an error.
TEST_F(DualDnsResolverTest, AMissingResolver) {
  auto only_secondary = Scripted("ok");
  auto seen = Start(CreateDnsScheduler(nullptr, only_secondary), "m.secondary");
  ASSERT_TRUE(seen->WaitForCount(1));
  EXPECT_EQ(seen->values()[0].error, 0);
  EXPECT_EQ(only_secondary->held().size(), 1u);
  EXPECT_EQ(capture_.Count(1, "primary is nullptr, 1 secondary is nullptr, 0"), 1);
  // With no primary, round 0 already goes to type 1 instead of spending a round on the gap.
  EXPECT_EQ(capture_.Count(6, "host = m.secondary, round = 0,dns_type = 1 [conn]"), 1);

  auto only_primary = Scripted("fail");
  seen = Start(CreateDnsScheduler(only_primary, nullptr), "m.primary");
  ASSERT_TRUE(seen->WaitForCount(1));
  EXPECT_EQ(seen->values()[0].error, -118);
  EXPECT_EQ(only_primary->held().size(), 2u);  // the retry has no other choice
  EXPECT_EQ(capture_.Count(1, "primary is nullptr, 0 secondary is nullptr, 1"), 1);

  // Drops the lines of the two lookups above, so the zero count at the end speaks for the empty
  // scheduler alone.
  capture_.Clear();
  auto none = CreateDnsScheduler(nullptr, nullptr);
  none->MarkAddress("h", "1.2.3.4", true);
  none->Cancel(base::net::CreateDnsRequest("h", 1, 3000, nullptr, "t", false, false));
  seen = Start(none, "m.none");
  // No wait is needed: the error is delivered inside Lookup, before Start returns.
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ(seen->values()[0].error, -118);
  // The detail tells this result from a real resolver's failure, which carries the same -118 in
  // these tests.
  EXPECT_EQ(seen->values()[0].detail, -999);
  EXPECT_EQ(capture_.Count(6, "Update dns request record"), 0);
}

TEST_F(DualDnsResolverTest, DestroyedDuringALookupDropsTheAnswer) {
  auto primary = Scripted("hold");
  auto dual = CreateDnsScheduler(primary, Scripted("ok"));
  auto seen = Start(dual, "gone");
  // The test still owns the primary, so the held lookup can be answered after the scheduler is
  // gone.
  dual.reset();
  primary->Answer(0, hbtest::ResultWith({"10.0.0.1"}));
  // Without this the recorder could look empty merely because the answer was still queued on the
  // looper.
  looper_.RunSync([] {});
  EXPECT_TRUE(seen->empty());
}

// The network manager of the test thread, over a sysfs of its own.
class RecordClearingTest : public ::testing::Test {
 protected:
  // The root is replaced before any manager is made, so the manager reads the empty class/net
  // directory and not the machine's own interfaces.
  void SetUp() override {
    tree_.MakeDir("sys/class/net");
    platform::SetSystemRoot(tree_.root());
  }
  void TearDown() override {
    // After a full run this is a second call, as the test has already uninitialized; it matters
    // when an assertion ends the test early.
    util::networkinfo::UninitializeNetworkAdapter();
    platform::SetSystemRoot("/");
  }
  // Injects changes until the records were cleared once more.
  void ChangeConnectivity(hbtest::LogCapture& capture) {
    const int before = capture.Count(6, "Clear records");
    // Two different values are sent because the current state is unknown: if the first equals it,
    // the second is still a change.
    for (uint32_t value : {0u, platform::network::kConnectivityIpv4Internet}) {
      std::thread([value] { platform::network::InjectConnectivity(value); }).join();
    }
    // The manager belongs to this thread, so the thread has to pump for the change to be handled;
    // simply sleeping would not do.
    ASSERT_TRUE(hbtest::PumpUntil([&] { return capture.Count(6, "Clear records") > before; }));
  }
  hbtest::FixtureTree tree_;
};

TEST_F(RecordClearingTest, AConnectivityChangeClearsEveryRecord) {
  hbtest::LogCapture capture;
  Records()->SaveOrUpdateRequestRecord("early", 0, true, "c");  // before any manager
  EXPECT_TRUE(Records()->PreferSecondary("early"));

  // The second round shows that clearing is tied to each new manager and not just to the first one
  // in the process.
  for (int round = 0; round < 2; ++round) {  // a manager made, then made again
    SCOPED_TRACE(round);
    util::networkinfo::InitializeNetworkAdapter();
    // One primary failure gives counts of 1 and 0, so the secondary is preferred until the record
    // is cleared.
    Records()->SaveOrUpdateRequestRecord("a", 0, true, "c");
    Records()->SaveOrUpdateRequestRecord("b", 0, true, "c");
    ChangeConnectivity(capture);
    EXPECT_FALSE(Records()->PreferSecondary("a"));
    EXPECT_FALSE(Records()->PreferSecondary("b"));
    EXPECT_FALSE(Records()->PreferSecondary("early"));
    util::networkinfo::UninitializeNetworkAdapter();
  }
}

}  // namespace
