// test-label: threading
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "core/net/dns_request.h"
#include "tests/core/net/dns_test_resolver.h"
#include "tests/core/threading/running_looper.h"

namespace {

// Cancels from one thread race with answers delivered on the looper: each
// request's delegate runs at most once, and never starts after its Cancel
// returned.
TEST(DnsRequestRaceTest, CancelRacesWithAnswers) {
  constexpr int kRounds = 200;
  hbtest::RunningLooper looper("race");
  auto resolver = std::make_shared<hbtest::HoldingResolver>();
  std::atomic<int> late_calls{0};
  for (int i = 0; i < kRounds; ++i) {
    auto request = base::net::CreateDnsRequest("h", 1, 60000, looper.looper(), "race", false, false);
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    request->SetDelegate(std::make_shared<base::net::DnsRequest::Callback>(
        [calls, cancelled, &late_calls](base::net::DnsResult&) {
          if (cancelled->load()) late_calls.fetch_add(1);
          calls->fetch_add(1);
        }));
    resolver->Lookup(request);
    std::thread canceller([&] {
      resolver->Cancel(request);
      cancelled->store(true);
    });
    resolver->Answer(static_cast<size_t>(i), hbtest::ResultWith({"127.0.0.1"}));
    canceller.join();
    looper.RunSync([] {});
    EXPECT_LE(calls->load(), 1);
  }
  EXPECT_EQ(late_calls.load(), 0);
}

}  // namespace
