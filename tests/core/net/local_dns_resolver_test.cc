/*
 * Checks the local DNS resolver against the system's own answer, and through a cancel, a missing
 * event loop and a looper that stops during a lookup. The tests build a request bound to a looper,
 * attach a delegate that records results, and pass it to the local resolver. With an event loop
 * the answer comes later, so the tests wait for it and then run an empty task on the looper to let
 * the callback's own task end before they compare results. Without one, the answer must arrive
 * inside Lookup itself.
 */
#include "core/net/local_dns_resolver.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>
#include <uv.h>

#include <memory>
#include <string>
#include <vector>

#include "core/net/dns_resolver.h"
#include "core/threading/looper_thread.h"
#include "tests/core/file/thread_pool_blocker.h"
#include "tests/core/net/dns_test_resolver.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

namespace {

using base::net::CreateDnsRequest;
using base::net::DnsResolver;
using hbtest::Recorder;
using hbtest::SeenResult;

// What the system answers for host with the resolver's hints, in order.
std::vector<std::string> SystemAnswer(const char* host, const char* service) {
  // Without a socket type, getaddrinfo may list the same address once per type, and the ordered
  // comparison with the resolver's list would fail.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* answer = nullptr;
  std::vector<std::string> texts;
  // On failure there is no list to free. The empty result is caught by the caller's ASSERT_FALSE.
  if (getaddrinfo(host, service, &hints, &answer) != 0) return texts;
  for (const addrinfo* entry = answer; entry != nullptr; entry = entry->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof(text), nullptr, 0, NI_NUMERICHOST);
    texts.push_back(text);
  }
  freeaddrinfo(answer);
  return texts;
}

TEST(LocalDnsResolverTest, LocalhostAsTheSystemAnswersIt) {
  const std::vector<std::string> expected = SystemAnswer("localhost", "443");
  ASSERT_FALSE(expected.empty());
  hbtest::LogCapture capture;
  hbtest::RunningLooper looper("dns");
  Recorder<SeenResult> seen;
  std::vector<base::net::InetAddress> addresses;
  auto request = CreateDnsRequest("localhost", 443, 8000, looper.looper(), "lh", false, false);
  request->SetDelegate(
      std::make_shared<base::net::DnsRequest::Callback>([&](base::net::DnsResult& result) {
        addresses = result.addresses;
        seen.Add(hbtest::Seen(result));
      }));
  DnsResolver::GetLocal()->Lookup(request);
  ASSERT_TRUE(seen.WaitForCount(1));
  looper.RunSync([] {});
  const SeenResult got = seen.values()[0];
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.detail, 0);
  EXPECT_EQ(got.ips, expected);
  EXPECT_EQ(got.address, expected[0]);
  EXPECT_EQ(got.port, 443);
  for (const auto& address : addresses) {
    EXPECT_EQ(address.ttl, 86400000u);
    EXPECT_FALSE(address.expirable);
  }
  EXPECT_EQ(capture.Count(6, "host = localhost, [lh]"), 1);
  EXPECT_EQ(capture.Count(6, "start uv dns: localhost [lh]"), 1);
  EXPECT_EQ(capture.Count(6, "uv dns success: localhost: " + expected[0]), 1);
  EXPECT_EQ(seen.size(), 1u);
}

TEST(LocalDnsResolverTest, CancelBeforeTheAnswerLeavesOneNoDelegateLine) {
  hbtest::LogCapture capture;
  hbtest::RunningLooper looper("dns");
  Recorder<SeenResult> seen;
  auto request = CreateDnsRequest("localhost", 80, 8000, looper.looper(), "cancel", false, false);
  hbtest::RecordInto(request, &seen);
  {
    hbtest::ThreadPoolBlocker blocker(looper);  // the lookup cannot finish yet
    // RunSync returns once Lookup has been called, so Cancel meets a started request. The
    // blocker's scope closes after Cancel, which fixes the order: start, cancel, answer.
    looper.RunSync([&] { DnsResolver::GetLocal()->Lookup(request); });
    DnsResolver::GetLocal()->Cancel(request);
  }
  ASSERT_TRUE(hbtest::WaitUntil(
      [&] { return capture.Count(6, "no delegate, the request may be canceled: err = 0") == 1; }));
  looper.RunSync([] {});
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(capture.Count(6, "[cancel]"), 4);  // host =, start, success, no delegate
}

TEST(LocalDnsResolverTest, LoopersWithoutEventLoopAnswerAtOnce) {
  base::threading::LooperThread::InitializeLoopers("ldns");
  hbtest::LogCapture capture;
  const std::shared_ptr<base::threading::Looper> loopers[] = {
      base::threading::LooperThread::MainLooper(), nullptr};
  for (const auto& looper : loopers) {
    Recorder<SeenResult> seen;
    auto request = CreateDnsRequest("localhost", 80, 8000, looper, "noloop", false, false);
    hbtest::RecordInto(request, &seen);
    DnsResolver::GetLocal()->Lookup(request);  // on main's own thread, or without a looper
    // There is no wait before this check: the result has to be recorded by the time Lookup
    // returns.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.values()[0].error, -118);
    EXPECT_EQ(seen.values()[0].detail, -999);
  }
  EXPECT_EQ(capture.Count(1, "no event loop for the lookup of localhost"), 2);
  base::threading::LooperThread::UnInitializeLoopers();
}

TEST(LocalDnsResolverTest, ALooperStoppedWithALookupInFlight) {
  hbtest::RunningLooper looper("dns");
  Recorder<SeenResult> seen;
  auto request = CreateDnsRequest("localhost", 80, 8000, looper.looper(), "stop", false, false);
  hbtest::RecordInto(request, &seen);
  hbtest::ThreadPoolBlocker blocker(looper);
  looper.RunSync([&] { DnsResolver::GetLocal()->Lookup(request); });
  // The quit is posted while the pool is still blocked. Releasing first could let the lookup
  // complete before the stop, and nothing would be in flight.
  looper.looper()->PostQuit();
  blocker.Release();
  looper.Join();  // the stop runs the loop until the lookup completed
  // Both no callback and one callback are accepted when the looper stops; a second one is not.
  EXPECT_LE(seen.size(), 1u);
  request.reset();  // nothing else holds it: LeakSanitizer sees any leak
}

}  // namespace
