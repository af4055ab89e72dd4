// Lookups that reach a name server, inside a private user, mount and
// network namespace: each test runs its own binary again there, with a
// hosts file and a resolver configuration of its own that names a fake
// name server on 127.0.0.1. No query leaves the machine.
#include <gtest/gtest.h>
#include <uv.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/file/file_reader.h"
#include "core/net/dns_resolver.h"
#include "core/threading/looper_thread.h"
#include "tests/core/net/dns_test_resolver.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/fake_name_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/namespace_names.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

using base::net::CreateDnsRequest;
using base::net::DnsResolver;
using hbtest::FakeNameServer;
using hbtest::Recorder;
using hbtest::SeenResult;

// both.hbtest is listed once per address family, so a lookup has two addresses to return without
// asking the name server.
constexpr char kHosts[] =
    "127.0.0.1 localhost\n"
    "::1 both.hbtest\n"
    "127.0.0.1 both.hbtest\n";

void InsideNamespace(const std::function<void(FakeNameServer&)>& body) {
  hbtest::InPrivateNames(kHosts, body);
}

// The 3000 is the time-out in milliseconds that the tests below time themselves against. The
// recorder is passed as a plain pointer, so it has to stay alive while an answer can still arrive.
std::shared_ptr<base::net::DnsRequest> Request(
    const std::string& host, const std::shared_ptr<base::threading::Looper>& looper,
    Recorder<SeenResult>* seen, const std::string& tag = "ns") {
  auto request = CreateDnsRequest(host, 443, 3000, looper, tag, false, false);
  hbtest::RecordInto(request, seen);
  return request;
}

TEST(LocalDnsNamespaceTest, HostsFileNameWithBothFamilies) {
  InsideNamespace([](FakeNameServer&) {
    hbtest::RunningLooper looper("dns");
    Recorder<SeenResult> seen;
    DnsResolver::GetLocal()->Lookup(Request("both.hbtest", looper.looper(), &seen));
    ASSERT_TRUE(seen.WaitForCount(1));
    const SeenResult got = seen.values()[0];
    EXPECT_EQ(got.error, 0);
    // Stops the test if the count is wrong, since got.ips[0] is read below.
    ASSERT_EQ(got.ips.size(), 2u);
    // The order of the two families is left open; what is fixed is that the chosen address is the
    // first of the list.
    EXPECT_NE(std::find(got.ips.begin(), got.ips.end(), "::1"), got.ips.end());
    EXPECT_NE(std::find(got.ips.begin(), got.ips.end(), "127.0.0.1"), got.ips.end());
    EXPECT_EQ(got.address, got.ips[0]);
    EXPECT_EQ(got.port, 443);
  });
}

TEST(LocalDnsNamespaceTest, UnknownNameFailsOnceAndRemovesTheTimeOut) {
  InsideNamespace([](FakeNameServer& server) {
    hbtest::LogCapture capture;
    hbtest::RunningLooper looper("dns");
    Recorder<SeenResult> seen;
    DnsResolver::GetLocal()->Lookup(Request("nothing.invalid", looper.looper(), &seen));
    ASSERT_TRUE(seen.WaitForCount(1));
    // A lower bound, because one lookup may send several queries, for instance one for each
    // address family.
    EXPECT_GE(server.queries(), 1);
    // A task due after the request's time-out would have been: no -103.
    hbtest::Gate later;
    // Posted after the failure arrived, so its 3000 ms end later than the time-out that began with
    // the lookup. If the failure had not removed that time-out, a second result would be recorded
    // by then.
    looper.looper()->PostRunnable([&] { later.Open(); }, 3000);
    ASSERT_TRUE(later.Wait());
    ASSERT_EQ(seen.size(), 1u);
    const SeenResult got = seen.values()[0];
    EXPECT_EQ(got.error, -118);
    EXPECT_NE(got.detail, 0);
    EXPECT_TRUE(got.ips.empty());
    EXPECT_EQ(capture.Count(3, "uv dns error: nothing.invalid: "), 1);
  });
}

TEST(LocalDnsNamespaceTest, AnAnswerLaterThanTheTimeOutIsDropped) {
  InsideNamespace([](FakeNameServer& server) {
    // 4500 ms is well past the 3000 ms time-out, so the time-out reports first and the answer
    // finds the request already finished.
    server.SetMode(FakeNameServer::Mode::kAnswerLate, std::chrono::milliseconds(4500));
    hbtest::LogCapture capture;
    hbtest::RunningLooper looper("dns");
    Recorder<SeenResult> seen;
    DnsResolver::GetLocal()->Lookup(Request("late.invalid", looper.looper(), &seen, "late"));
    ASSERT_TRUE(seen.WaitForCount(1));
    EXPECT_EQ(seen.values()[0].error, -103);
    // Waits until the late answer has been handled. Checking the count before that would prove
    // nothing, as the answer could still be on its way.
    ASSERT_TRUE(hbtest::WaitUntil(
        [&] { return capture.Count(6, "no delegate, the request may be canceled: err = ") == 1; }));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(capture.Count(6, "late.invalid [late]"), 2);  // "start uv dns:" and the time-out
  });
}

// Adds up the bytes and records the end code. The sum is a plain integer, so the test reads it
// after ended has recorded the end of the read.
class CountingReader : public base::file::FileReader::Delegate {
 public:
  void OnReadStart(base::file::FileReader*, uint64_t) override {}
  void OnReadData(base::file::FileReader*, const uint8_t*, uint64_t length) override {
    bytes += length;
  }
  void OnReadEnd(base::file::FileReader*, int32_t code, const char*) override { ended.Add(code); }
  uint64_t bytes = 0;
  Recorder<int32_t> ended;
};

TEST(LocalDnsNamespaceTest, LookupsHangingOnTheServerLeaveFileJobsRunning) {
  InsideNamespace([](FakeNameServer& server) {
    server.SetMode(FakeNameServer::Mode::kHold);
    base::threading::LooperThread::InitializeLoopers("nsdns");
    auto io = base::threading::LooperThread::IOLooper();
    Recorder<SeenResult> seen;
    std::vector<std::shared_ptr<base::net::DnsRequest>> requests;
    // Four lookups match the default size of libuv's thread pool. libuv lets slow work such as
    // name lookups take only part of that pool, which leaves threads for file jobs.
    for (int i = 0; i < 4; ++i) {
      requests.push_back(Request("hang" + std::to_string(i) + ".invalid", io, &seen));
      DnsResolver::GetLocal()->Lookup(requests.back());
    }
    // Makes sure the server is holding queries before the file job starts, so the two really
    // overlap.
    ASSERT_TRUE(hbtest::WaitUntil([&] { return server.queries() >= 2; }));

    hbtest::TempDir dir;
    hbtest::WriteFile(dir.File("data"), std::string(100000, 'x'));
    auto request = std::make_unique<base::file::FileReader::Request>();
    request->path = dir.File("data");
    CountingReader delegate;
    auto reader = base::file::CreateFileReader(
        std::move(request), base::threading::LooperThread::FileLooper(), &delegate);
    reader->Start();
    // The server is released further down, so a read that ends here has ended while the lookups
    // were still held.
    ASSERT_TRUE(delegate.ended.WaitForCount(1));
    EXPECT_EQ(delegate.ended.values()[0], 0);
    EXPECT_EQ(delegate.bytes, 100000u);
    // The reader goes first, while its delegate and the file looper still exist.
    reader.reset();

    server.Release();
    ASSERT_TRUE(seen.WaitForCount(4));
    // Both codes are accepted, as a lookup may fail after the release or may have run into its
    // time-out before it.
    for (const SeenResult& got : seen.values()) EXPECT_TRUE(got.error == -118 || got.error == -103);
    // Comes after the four results, because the requests report on the IO looper that is shut down
    // here.
    base::threading::LooperThread::UnInitializeLoopers();
  });
}

}  // namespace
