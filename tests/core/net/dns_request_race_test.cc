// test-label: threading
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/net/dns_request.h"
#include "tests/core/net/dns_test_resolver.h"
#include "tests/core/threading/running_looper.h"

namespace {

// Cancels from one thread race with answers delivered on the looper: each
// request's delegate runs at most once, and an answer delivered after Cancel
// returned reaches nobody. (A delegate that had started before Cancel may
// still be running when Cancel returns, so the race itself cannot tell late
// starts apart.)
TEST(DnsRequestRaceTest, CancelRacesWithAnswers) {
  constexpr int kRounds = 200;
  hbtest::RunningLooper looper("race");
  auto resolver = std::make_shared<hbtest::HoldingResolver>();
  for (int i = 0; i < kRounds; ++i) {
    auto request =
        base::net::CreateDnsRequest("h", 1, 60000, looper.looper(), "race", false, false);
    auto calls = std::make_shared<std::atomic<int>>(0);
    request->SetDelegate(std::make_shared<base::net::DnsRequest::Callback>(
        [calls](base::net::DnsResult&) { calls->fetch_add(1); }));
    resolver->Lookup(request);
    std::thread canceller([&] { resolver->Cancel(request); });
    resolver->Answer(static_cast<size_t>(i), hbtest::ResultWith({"127.0.0.1"}));
    canceller.join();
    looper.RunSync([] {});
    const int calls_at_cancel = calls->load();
    EXPECT_LE(calls_at_cancel, 1);
    resolver->Answer(static_cast<size_t>(i), hbtest::ResultWith({"127.0.0.1"}));
    looper.RunSync([] {});
    EXPECT_EQ(calls->load(), calls_at_cancel) << "round " << i;
  }
}

}  // namespace
