// The connection client with fakes (resolver, builder, transport) and
// against the loopback test server and real proxies, on the io looper.

#include "core/net/net_connection_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>

#include "core/net/connection_factory.h"
#include "core/net/net_router/proxy_setting.h"
#include "core/net/tcp_net_connection_impl.h"
#include "core/threading/looper_thread.h"
#include "tests/core/net/connection_test_support.h"
#include "tests/core/net/tcp_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/peer_process.h"
#include "tests/support/proxy_peers.h"
#include "tests/support/temp_dir.h"

namespace base::net {
namespace {

using base::threading::LooperThread;
using hbtest::FakeBuilder;
using hbtest::LoopbackServer;
using hbtest::RecordingConnectionDelegate;
using hbtest::ScriptedResolver;
using hbtest::ServerScript;
using Events = std::vector<std::string>;
using namespace std::chrono_literals;

// A connect time-out no attempt reaches in a test.
constexpr uint64_t kNoTimeoutMs = 600000;

// Keeps a looper busy in a task of its own, from when that task runs until
// Release (or destruction): nothing else the looper has queued, due or not,
// runs meanwhile. The poster queues the task (due at once) from any thread,
// the looper's own included, and stays safe to call once the hold is gone.
class LooperHold {
 public:
  explicit LooperHold(std::shared_ptr<base::threading::Looper> looper)
      : looper_(std::move(looper)) {}
  // Also covers a failed ASSERT that leaves the test early: without this the looper would stay
  // inside the hold task and its teardown could not finish.
  ~LooperHold() { Release(); }
  LooperHold(const LooperHold&) = delete;
  LooperHold& operator=(const LooperHold&) = delete;

  // The returned function owns references to the looper and the gates, and none to this object, so
  // a copy left in a delegate or a builder may outlive the LooperHold.
  std::function<void()> Poster() const {
    return [looper = looper_, gates = gates_] {
      looper->PostRunnable(
          [gates] {
            gates->held.Open();
            gates->released.Wait();
          },
          0);
    };
  }
  // Until this returns, the looper may still be running tasks queued ahead of the hold.
  bool WaitHeld() { return gates_->held.Wait(); }
  void Release() { gates_->released.Open(); }

 private:
  // Shared with the posted task, because Release does not wait for that task to leave: it may
  // still be inside released.Wait() when the LooperHold is gone.
  struct Gates {
    hbtest::Gate held;
    hbtest::Gate released;
  };
  const std::shared_ptr<base::threading::Looper> looper_;
  const std::shared_ptr<Gates> gates_ = std::make_shared<Gates>();
};

// Runs `post` at the first call only.
std::function<void()> Once(std::function<void()> post) {
  // The flag is set before post runs, so a nested call does nothing. It is a plain bool stored in
  // the function object: a copy has a flag of its own, and calls must not overlap between threads.
  return [post = std::move(post), done = false]() mutable {
    if (!std::exchange(done, true)) post();
  };
}

// Starts fresh loopers for every test and owns one delegate, one set of properties and one client.
// Tests that loop over cases or need a second client build their own instead.
class NetConnectionClientTest : public testing::Test {
 protected:
  void SetUp() override { LooperThread::InitializeLoopers("conn"); }
  void TearDown() override {
    // The proxy setting is shared by the whole process. Switching it off here, even after a test
    // that ended early, keeps the next test from connecting through a stale proxy.
    ProxySetting::GetSharedInstance()->SetEnabled(false);
    // Waits for a callback still running on the looper: the delegate goes next.
    if (client_) client_->ClearDelegate();
    // The test's reference goes while the loopers still run, since the client was created on the
    // io looper and has timers there.
    client_.reset();
    LooperThread::UnInitializeLoopers();
  }

  std::shared_ptr<NetConnectionProperties> Properties(const std::string& host, int port) {
    auto properties = std::make_shared<NetConnectionProperties>();
    properties->host = host;
    properties->port = port;
    // A short wait keeps tests with several attempts quick. Tests that act during the wait raise
    // it to 50 or 200.
    properties->retry_interval_ms = 10;
    return properties;
  }

  // The returned reference is valid only as long as client_ holds the object, so it must not be
  // used after client_ is reset, moved or replaced. The properties are shared with the client, and
  // a test can still change or read them after Connect.
  NetConnectionClient& Make(std::shared_ptr<NetConnectionProperties> properties,
                            ConnectionType type = ConnectionType::Tcp) {
    properties_ = properties;
    client_ = CreateConnection(type, &delegate_, properties, LooperThread::IOLooper());
    return static_cast<NetConnectionClient&>(*client_);
  }

  // Runs on the io looper after every task due before `delay` from now.
  void PassTime(std::chrono::milliseconds delay) {
    hbtest::Gate gate;
    LooperThread::IOLooper()->PostRunnable([&] { gate.Open(); }, delay.count());
    // A failed ASSERT in a helper ends only the helper: the test is marked as failed, but its next
    // line still runs.
    ASSERT_TRUE(gate.Wait());
  }

  // The details are stored before the setting is enabled, so an attempt starting in between does
  // not see the proxy switched on with old details. In these tests type 1 leads to the socks5
  // step, type 2 is used with tinyproxy, and type 3 has no client.
  void UseProxy(int type, const std::string& host, int port) {
    ProxyInfo info;
    info.type = type;
    info.host = host;
    info.port = static_cast<uint16_t>(port);
    ProxySetting::GetSharedInstance()->SetProxyInfo(info);
    ProxySetting::GetSharedInstance()->SetEnabled(true);
  }

  // Declared before client_ and therefore destroyed after it: the client is given a plain pointer
  // to this delegate.
  RecordingConnectionDelegate delegate_;
  std::shared_ptr<NetConnectionProperties> properties_;
  std::shared_ptr<Connection> client_;
};

// Steps two clients through their states with transports that make no progress by themselves. Each
// state lasts until the test reports the socket as connected, so the refusals are checked without
// a race against real traffic.
TEST_F(NetConnectionClientTest, RefusesOutOfState) {
  auto builder = std::make_shared<FakeBuilder>();
  auto properties = Properties("127.0.0.1", 9);
  properties->connection_builder = builder;
  NetConnectionClient& client = Make(properties, ConnectionType::TlsTcp);
  EXPECT_FALSE(client.Disconnect());
  EXPECT_FALSE(client.Send("early"));
  ASSERT_TRUE(client.Connect());
  EXPECT_FALSE(client.Connect());
  ASSERT_TRUE(builder->builds.WaitForCount(1));
  EXPECT_FALSE(client.Send("connecting"));  // the fake never connects by itself

  // Socket up with automatic TLS: TlsHandshaking, and sending refused.
  hbtest::RunOn(LooperThread::IOLooper(), [&] { builder->made(0)->delegate()->OnConnected(); });
  ASSERT_TRUE(builder->made(0)->calls.WaitFor([](const std::string& c) { return c == "tls"; }));
  EXPECT_EQ(client.CurrentState(), ConnectionState::TlsHandshaking);
  EXPECT_FALSE(client.Send("handshaking"));
  EXPECT_TRUE(client.Disconnect());
  // The first Disconnect already brought the client back to rest, so the second has nothing to end
  // and answers false, as the one before Connect did.
  EXPECT_FALSE(client.Disconnect());

  // Through a proxy: Socks5Handshaking, and sending refused.
  UseProxy(1, "127.0.0.1", 1080);
  auto proxied_builder = std::make_shared<FakeBuilder>();
  auto proxied = Properties("127.0.0.1", 9);
  proxied->connection_builder = proxied_builder;
  RecordingConnectionDelegate other;
  auto second = CreateConnection(ConnectionType::Tcp, &other, proxied, LooperThread::IOLooper());
  ASSERT_TRUE(second->Connect());
  ASSERT_TRUE(proxied_builder->builds.WaitForCount(1));
  hbtest::RunOn(LooperThread::IOLooper(),
                [&] { proxied_builder->made(0)->delegate()->OnConnected(); });
  ASSERT_TRUE(
      proxied_builder->made(0)->calls.WaitFor([](const std::string& c) { return c == "socks5"; }));
  EXPECT_FALSE(second->Send("tunnelling"));
  // The transport was asked for the tunnel straight after the socket came up. Neither a TLS step
  // nor the refused Send reached it.
  EXPECT_EQ(proxied_builder->made(0)->calls.values(), (Events{"connect 127.0.0.1", "socks5"}));
  second->Disconnect();
}

TEST_F(NetConnectionClientTest, LiteralsConnectWithoutTheResolver) {
  for (const char* ip : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(ip);
    LoopbackServer server(ServerScript().Hold(), ip);
    RecordingConnectionDelegate delegate;
    // A resolver in this mode gives no answer until told to, so a client that asked it for a
    // literal would hang here and never report connected.
    auto resolver = std::make_shared<ScriptedResolver>(ScriptedResolver::Mode::kHold);
    auto properties = Properties(ip, server.port());
    properties->dns_resolver = resolver;
    auto client =
        CreateConnection(ConnectionType::Tcp, &delegate, properties, LooperThread::IOLooper());
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(delegate.WaitForEvent("connected"));
    EXPECT_EQ(delegate.events.values(), (Events{"dns " + std::string(ip), "connected"}));
    EXPECT_TRUE(resolver->lookups.empty());
    EXPECT_EQ(resolver->marks.values(), Events{std::string(ip) + " " + ip + " ok"});
    EXPECT_EQ(client->GetStatistics().ip, ip);
    EXPECT_TRUE(client->Disconnect());
    client->ClearDelegate();
    server.Release();
  }
}

TEST_F(NetConnectionClientTest, AConnectThatNeverCompletesTimesOutAndIsRetried) {
  auto builder = std::make_shared<FakeBuilder>();
  auto properties = Properties("127.0.0.1", 9);
  properties->connection_builder = builder;
  properties->connect_timeout_ms = 30;
  // One retry means two attempts. Each reports its address and a -203 hint, and the single
  // disconnect follows the last, which gives the five events below.
  properties->max_retry_times = 1;
  Make(properties).Connect();
  ASSERT_TRUE(delegate_.WaitForEvent("disconnected -203"));
  EXPECT_EQ(delegate_.events.values(), (Events{"dns 127.0.0.1", "hint -203 0", "dns 127.0.0.1",
                                               "hint -203 0", "disconnected -203"}));
  EXPECT_EQ(builder->builds.size(), 2u);
  // The timed-out transport is closed explicitly. Otherwise it could still connect while the retry
  // is under way.
  EXPECT_EQ(builder->made(0)->calls.values(), (Events{"connect 127.0.0.1", "disconnect"}));
}

TEST_F(NetConnectionClientTest, DnsFailuresAreRetriedButCancellation) {
  // With max_retry_times at 2, a retried code costs 1 + 2 = 3 lookups. Code -102 is final: one
  // lookup, one hint, then the disconnect.
  struct Case {
    int code;
    size_t lookups;
  } cases[] = {{-103, 3}, {-118, 3}, {-102, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    RecordingConnectionDelegate delegate;
    auto resolver = std::make_shared<ScriptedResolver>(ScriptedResolver::Mode::kFail, c.code);
    auto properties = Properties("example.test", 443);
    properties->dns_resolver = resolver;
    properties->max_retry_times = 2;
    auto client =
        CreateConnection(ConnectionType::Tcp, &delegate, properties, LooperThread::IOLooper());
    client->Connect();
    std::string last = "disconnected " + std::to_string(c.code);
    ASSERT_TRUE(delegate.WaitForEvent(last));
    EXPECT_EQ(resolver->lookups.size(), c.lookups);
    EXPECT_EQ(delegate.Count("hint " + std::to_string(c.code) + " 0"), c.lookups);
    EXPECT_EQ(delegate.events.values().back(), last);
    client->ClearDelegate();  // waits for the callback that is still running
  }
}

TEST_F(NetConnectionClientTest, DisconnectDuringARetryWaitEndsEverything) {
  auto properties = Properties("127.0.0.1", LoopbackServer::ClosedPort());
  properties->retry_interval_ms = 50;
  NetConnectionClient& client = Make(properties);
  // The first failure's hint comes before its retry is queued: the looper,
  // held from then on until the test's Disconnect has returned, cannot start
  // the retry before it.
  LooperHold hold(LooperThread::IOLooper());
  // The hint runs on the looper, so the hold is only queued there and the failure handling first
  // runs to its end, queuing the retry for 50 ms later. The hold is due at once and therefore gets
  // in ahead of that retry.
  delegate_.on_hint = Once(hold.Poster());
  client.Connect();
  ASSERT_TRUE(hold.WaitHeld());
  EXPECT_FALSE(client.Disconnect());  // Idle while it waits, but the retry is off
  hold.Release();
  PassTime(300ms);  // past the retry's due time
  EXPECT_EQ(delegate_.events.values(), (Events{"dns 127.0.0.1", "hint -298 -26"}));
  EXPECT_EQ(client.retry_count(), 1u);
}

TEST_F(NetConnectionClientTest, DisconnectDuringTheFailureAlsoEndsRetries) {
  auto properties = Properties("127.0.0.1", LoopbackServer::ClosedPort());
  properties->retry_interval_ms = 50;
  NetConnectionClient& client = Make(properties);
  // Inside the hint the failure is being handled and the retry not yet
  // decided; a Disconnect from another thread waits for the callback, then
  // races that decision.
  hbtest::Gate in_hint;
  std::atomic<bool> once{false};
  delegate_.on_hint = [&] {
    // The exchange lets the first hint alone open the gate, should a retry produce another one.
    if (!once.exchange(true)) in_hint.Open();
  };
  client.Connect();
  ASSERT_TRUE(in_hint.Wait());
  EXPECT_FALSE(client.Disconnect());
  PassTime(300ms);
  EXPECT_EQ(delegate_.events.values(), (Events{"dns 127.0.0.1", "hint -298 -26"}));
  // Either side may win. If Disconnect comes before the decision the count can stay at 0, and if
  // it comes after, the count is 1 with the retry called off. In both cases no second attempt may
  // show in the events.
  EXPECT_LE(client.retry_count(), 1u);
}

TEST_F(NetConnectionClientTest, TypeZeroBecomesTheClientsAndTcpClearsAutoTls) {
  LoopbackServer server(ServerScript().Hold());
  auto properties = Properties("127.0.0.1", server.port());
  EXPECT_EQ(static_cast<int>(properties->type), 0);
  Make(properties).Connect();
  // Read right after Connect without waiting, so the type has to be filled in before Connect
  // returns. It lands in the caller's own properties object, since that is shared and not copied.
  EXPECT_EQ(properties->type, ConnectionType::Tcp);
  ASSERT_TRUE(delegate_.WaitForEvent("connected"));
  EXPECT_FALSE(properties->auto_tls_handshake);
  EXPECT_TRUE(client_->Send("open"));
  client_->Disconnect();
  server.Release();
}

TEST_F(NetConnectionClientTest, AClosedPortGivesFourAttemptsThenOneDisconnect) {
  Make(Properties("127.0.0.1", LoopbackServer::ClosedPort())).Connect();
  ASSERT_TRUE(delegate_.WaitForEvent("disconnected -298"));
  // Properties() does not set max_retry_times, so the four hints are the first attempt plus the
  // three retries of the default.
  EXPECT_EQ(delegate_.Count("hint -298 -26"), 4u);
  EXPECT_EQ(delegate_.Count("dns 127.0.0.1"), 4u);
  EXPECT_EQ(delegate_.Count("disconnected -298"), 1u);
  EXPECT_EQ(delegate_.events.values().back(), "disconnected -298");
}

TEST_F(NetConnectionClientTest, AFullExchangeFillsTheStatistics) {
  // The server echoes exactly the five bytes of "hello" and then closes. A close by the peer after
  // a successful connect arrives as code 0 and is not retried.
  LoopbackServer server(ServerScript().Echo(5).Close());
  // Sending from inside the callback checks that the client already accepts data by the time it
  // reports connected.
  delegate_.on_connected = [](Connection* connection) { EXPECT_TRUE(connection->Send("hello")); };
  Make(Properties("127.0.0.1", server.port())).Connect();
  ASSERT_TRUE(delegate_.WaitForEvent("disconnected 0"));
  EXPECT_EQ(delegate_.events.values(),
            (Events{"dns 127.0.0.1", "connected", "data hello", "disconnected 0"}));
  const Connection::Statistics& statistics = client_->GetStatistics();
  EXPECT_EQ(statistics.host, "127.0.0.1");
  EXPECT_EQ(statistics.ip, "127.0.0.1");
  EXPECT_EQ(statistics.port, server.port());
  EXPECT_FALSE(client_->IsActive());
}

TEST_F(NetConnectionClientTest, AClientDestroyedInItsOwnDisconnectCallback) {
  LoopbackServer server(ServerScript().Close());
  std::weak_ptr<Connection> weak;
  // Drops the fixture's reference on the io looper, while the client's own code is still on the
  // stack beneath the callback. The object has to last until that code has returned.
  delegate_.on_disconnected = [&](Connection*) { client_.reset(); };
  Make(Properties("127.0.0.1", server.port())).Connect();
  weak = client_;
  ASSERT_TRUE(delegate_.WaitForEvent("disconnected 0"));
  // Expiry is polled because the last reference may go a little after the callback that the
  // previous line waited for.
  EXPECT_TRUE(hbtest::WaitUntil([&] { return weak.expired(); }));
}

TEST_F(NetConnectionClientTest, ABuilderThatMakesNothingFailsTheAttempt) {
  hbtest::LogCapture capture;
  auto builder = std::make_shared<FakeBuilder>(true);
  auto resolver = std::make_shared<ScriptedResolver>(ScriptedResolver::Mode::kHold);
  auto properties = Properties("127.0.0.1", 9);
  properties->connection_builder = builder;
  properties->dns_resolver = resolver;
  properties->max_retry_times = 1;
  Make(properties).Connect();
  ASSERT_TRUE(delegate_.WaitForEvent("disconnected -298"));
  // A builder that returns nothing is treated like a failed connect: it is retried once, giving
  // two builds and two hints, and ends with the same -298. The detail -999 tells it apart from a
  // refused port, which gives -26.
  EXPECT_EQ(delegate_.Count("hint -298 -999"), 2u);
  EXPECT_EQ(builder->builds.size(), 2u);
  EXPECT_TRUE(resolver->marks.empty());  // nothing connected, so no address failed
  EXPECT_TRUE(capture.Contains(1, "the builder made no transport"));
}

TEST_F(NetConnectionClientTest, NoResolverFailsTheResolution) {
  // These properties name no resolver, so the client falls back to the global one. That is
  // process-wide state, which is why the local resolver is put back at the end.
  DnsResolver::SetGlobal(nullptr);
  auto properties = Properties("example.test", 80);
  properties->max_retry_times = 0;
  Make(properties).Connect();
  ASSERT_TRUE(delegate_.WaitForEvent("disconnected -118"));
  EXPECT_EQ(delegate_.events.values(), (Events{"hint -118 -999", "disconnected -118"}));
  DnsResolver::SetGlobal(DnsResolver::GetLocal());
}

// ---- A closed attempt never touches the next one ----

// First a transport that never connects, then real ones. `on_first` runs on
// the looper as the first is made, just before its connect timer is armed.
class FirstNeverConnectsBuilder : public ConnectionBuilder {
 public:
  explicit FirstNeverConnectsBuilder(std::function<void()> on_first)
      : on_first_(std::move(on_first)) {}
  std::shared_ptr<NetConnection> CreateConnection(
      std::shared_ptr<NetConnectionProperties> properties,
      std::weak_ptr<NetConnection::Delegate> delegate) override {
    // The hook runs inside the client's connect step. A hold posted from it waits until that step
    // has finished, and by then the connect timer is armed.
    if (builds_++ == 0) {
      on_first_();
      return std::make_shared<hbtest::FakeNetConnection>(delegate);
    }
    // Later attempts need a transport that really connects, since the test expects the second one
    // to reach the server.
    return std::make_shared<TcpNetConnectionImpl>(properties, delegate);
  }

 private:
  const std::function<void()> on_first_;
  std::atomic<int> builds_{0};
};

TEST_F(NetConnectionClientTest, DisconnectThenConnectFromAnotherThread) {
  // Each value leaves something of the first attempt behind that could hit the second: an
  // unanswered lookup, a live connection, or a connect timer still to fire.
  enum class Old { kLookupHeld, kConnectionUp, kTimerArmed };
  for (Old old : {Old::kLookupHeld, Old::kConnectionUp, Old::kTimerArmed}) {
    SCOPED_TRACE(static_cast<int>(old));
    hbtest::LogCapture capture;
    LoopbackServer server(ServerScript().Hold());
    RecordingConnectionDelegate delegate;
    LooperHold hold(LooperThread::IOLooper());
    auto resolver = std::make_shared<ScriptedResolver>(ScriptedResolver::Mode::kHold);
    auto properties =
        Properties(old == Old::kLookupHeld ? "server.test" : "127.0.0.1", server.port());
    properties->dns_resolver = resolver;
    properties->connect_timeout_ms = kNoTimeoutMs;
    if (old == Old::kTimerArmed) {
      // Short enough for the old timer to fall due within the 300 ms wait at the end, where it
      // would fail the new attempt if it were still in force.
      properties->connect_timeout_ms = 100;
      properties->connection_builder = std::make_shared<FirstNeverConnectsBuilder>(hold.Poster());
    }
    auto client =
        CreateConnection(ConnectionType::Tcp, &delegate, properties, LooperThread::IOLooper());
    ASSERT_TRUE(client->Connect());
    if (old == Old::kLookupHeld) {
      ASSERT_TRUE(resolver->lookups.WaitForCount(1));
    } else if (old == Old::kConnectionUp) {
      ASSERT_TRUE(delegate.WaitForEvent("connected"));
    } else {
      // Held from just after the timer was armed: it fires after the
      // Disconnect, however late this thread runs.
      ASSERT_TRUE(hold.WaitHeld());
      ASSERT_TRUE(delegate.WaitForEvent("dns 127.0.0.1"));
      // The looper is held, so no attempt can be reading the value now. The new one picks it up
      // and cannot time out by itself.
      properties->connect_timeout_ms = kNoTimeoutMs;  // the next attempt's
    }
    // A marker in the event list. Whatever the first attempt reported legitimately stands before
    // it and is left out of the final comparison.
    delegate.events.Add("-- reconnect");
    // The calls come from a thread that is neither the looper nor the one that created the client.
    // Joining it makes sure both have returned before the looper is let go.
    std::thread([&] {
      EXPECT_TRUE(client->Disconnect());
      EXPECT_TRUE(client->Connect());
    }).join();
    hold.Release();
    if (old == Old::kLookupHeld) {
      ASSERT_TRUE(resolver->lookups.WaitForCount(2));
      ASSERT_TRUE(resolver->Answer(0, "127.0.0.1"));  // the closed attempt's: dropped
      ASSERT_TRUE(resolver->Answer(1, "127.0.0.1"));
    }
    // In the kConnectionUp case the list already holds the first attempt's "connected", so a new
    // one is proven only by the second.
    ASSERT_TRUE(delegate.WaitForEvent("connected", old == Old::kConnectionUp ? 2 : 1));
    PassTime(300ms);  // past the old connect timer
    Events events = delegate.events.values();
    auto from = std::find(events.begin(), events.end(), "-- reconnect");
    // An exact match: one address and one connect. A hint, a disconnect or another address after
    // the marker would mean that the old attempt had reached into the new one.
    EXPECT_EQ(Events(from + 1, events.end()), (Events{"dns 127.0.0.1", "connected"}));
    EXPECT_FALSE(capture.Contains("CodeBug"));
    client->Disconnect();
    client->ClearDelegate();
    server.Release();
  }
}

// Timer ids are counted per looper, so the same number can name a different task on each. The test
// gives a worker task the id of the client's timer and destroys the client on the worker: a
// removal sent to the wrong looper would delete that task.
TEST_F(NetConnectionClientTest, DestroyedOnAnotherLooperRemovesOnlyItsOwnTimer) {
  auto builder = std::make_shared<FakeBuilder>();
  auto properties = Properties("127.0.0.1", 9);
  properties->connection_builder = builder;
  properties->connect_timeout_ms = 600000;
  // Push the io looper's task ids past the worker's.
  for (int i = 0; i < 200; ++i) LooperThread::IOLooper()->PostRunnable([] {}, 0);
  NetConnectionClient& client = Make(properties);
  client.Connect();
  ASSERT_TRUE(builder->builds.WaitForCount(1));
  uint64_t timer = 0;
  // The build is recorded before the timer is armed, so the id can still be 0 here and is polled
  // until it is set.
  ASSERT_TRUE(hbtest::WaitUntil([&] { return (timer = client.connect_timer_id()) != 0; }));

  // A worker task with the same id, then the client destroyed on the worker.
  std::shared_ptr<base::threading::Looper> worker = LooperThread::WorkerLooper();
  hbtest::Gate marker_ran;
  uint64_t id = 0;
  // Posts empty tasks until the next id is the timer's. With a timer id of 205, the loop stops at
  // 204 and the marker below gets 205.
  while ((id = worker->PostRunnable([] {}, 0)) + 1 < timer) {
  }
  // The assertion catches a worker whose ids had already passed the timer's. The 200 ms delay
  // keeps the marker pending while the client is destroyed.
  ASSERT_EQ(worker->PostRunnable([&] { marker_ran.Open(); }, 200), timer);
  std::shared_ptr<Connection> last = std::move(client_);
  // The task owns the reference moved out of client_, so the reset takes place on the worker's
  // thread, ahead of the delayed marker.
  worker->PostRunnable([last = std::move(last)]() mutable { last.reset(); }, 0);
  EXPECT_TRUE(marker_ran.Wait());
}

// ---- Proxies ----

TEST_F(NetConnectionClientTest, ThroughRealProxiesTheResolverIsAskedForTheProxy) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    LoopbackServer server(ServerScript().Echo());
    hbtest::TempDir dir;
    hbtest::PeerProcess proxy;
    if (type == 1) {
      ASSERT_TRUE(hbtest::StartMicrosocks(proxy, dir));
    } else {
      ASSERT_TRUE(hbtest::StartTinyproxy(proxy, dir, static_cast<uint16_t>(server.port())));
    }
    UseProxy(type, "localhost", proxy.port());
    RecordingConnectionDelegate delegate;
    auto resolver = std::make_shared<ScriptedResolver>(ScriptedResolver::Mode::kForwardToLocal);
    auto properties = Properties("127.0.0.1", server.port());
    properties->dns_resolver = resolver;
    // The server echoes what it gets, so "data through" shows that bytes passed the proxy in both
    // directions.
    delegate.on_connected = [](Connection* connection) { connection->Send("through"); };
    auto client =
        CreateConnection(ConnectionType::Tcp, &delegate, properties, LooperThread::IOLooper());
    client->Connect();
    ASSERT_TRUE(delegate.WaitForEvent("data through"));
    // The proxy's name is what gets looked up, and just once. The destination is handed to the
    // proxy, while the statistics below still describe the destination: the port is the server's,
    // not the proxy's.
    EXPECT_EQ(resolver->lookups.values(), Events{"localhost"});
    EXPECT_TRUE(properties->use_proxy);
    EXPECT_EQ(client->GetStatistics().ip, "127.0.0.1");
    EXPECT_EQ(client->GetStatistics().host, "127.0.0.1");
    EXPECT_EQ(client->GetStatistics().port, server.port());
    client->Disconnect();
    client->ClearDelegate();
  }
}

TEST_F(NetConnectionClientTest, AProxyTypeWithoutAClientFails) {
  LoopbackServer proxy(ServerScript().Hold());
  UseProxy(3, "127.0.0.1", proxy.port());
  Make(Properties("127.0.0.1", 80)).Connect();
  ASSERT_TRUE(delegate_.WaitForEvent("disconnected -501"));
  // The address is reported, so the failure comes after resolution. There is no hint and no second
  // "dns", so -501 ends the connection without using the retries that are left.
  EXPECT_EQ(delegate_.events.values(), (Events{"dns 127.0.0.1", "disconnected -501"}));
  proxy.Release();
}

TEST_F(NetConnectionClientTest, ARetryFollowsTheSettingOfItsOwnStart) {
  LoopbackServer server(ServerScript().Hold());
  UseProxy(1, "127.0.0.1", LoopbackServer::ClosedPort());
  auto properties = Properties("127.0.0.1", server.port());
  properties->retry_interval_ms = 200;
  // Held from the first failure's hint on: the retry waits for the change.
  LooperHold hold(LooperThread::IOLooper());
  delegate_.on_hint = Once(hold.Poster());
  Make(properties).Connect();
  ASSERT_TRUE(hold.WaitHeld());
  // The proxy choice is made anew when an attempt starts. With the looper held, the change is
  // certain to come before the retry, which then goes directly to the server and clears use_proxy.
  ProxySetting::GetSharedInstance()->SetEnabled(false);  // during the retry's wait
  hold.Release();
  ASSERT_TRUE(delegate_.WaitForEvent("connected"));
  EXPECT_EQ(delegate_.Count("hint -298 -26"), 1u);  // the one through the proxy
  EXPECT_FALSE(properties->use_proxy);
  EXPECT_EQ(client_->GetStatistics().port, server.port());
  client_->Disconnect();
  server.Release();
}

TEST_F(NetConnectionClientTest, AProxyChangedWhileItsLookupIsHeldFails) {
  LoopbackServer old_proxy(ServerScript().Hold());
  UseProxy(1, "proxy.test", old_proxy.port());
  auto resolver = std::make_shared<ScriptedResolver>(ScriptedResolver::Mode::kHold);
  auto properties = Properties("127.0.0.1", 80);
  properties->dns_resolver = resolver;
  Make(properties).Connect();
  ASSERT_TRUE(resolver->lookups.WaitForCount(1));
  // Same host, different port: the answer to the held lookup still fits the name, but the setting
  // no longer matches the one the attempt started with. That alone must fail the attempt, again
  // without a retry.
  UseProxy(1, "proxy.test", old_proxy.port() + 1);
  ASSERT_TRUE(resolver->Answer(0, "127.0.0.1"));
  ASSERT_TRUE(delegate_.WaitForEvent("disconnected -501"));
  EXPECT_EQ(delegate_.events.values(), (Events{"dns 127.0.0.1", "disconnected -501"}));
  // The socket to the old proxy does get opened before the mismatch ends the attempt. Waiting for
  // the accept makes the empty Received below a statement about a real connection.
  ASSERT_TRUE(old_proxy.WaitForAccepted(1));
  old_proxy.Release();
  EXPECT_EQ(old_proxy.Received(0), "");  // no greeting went to the old proxy
}

TEST_F(NetConnectionClientTest, AProxyThatNeverAnswersTimesOut) {
  LoopbackServer proxy(ServerScript().Hold());
  UseProxy(1, "127.0.0.1", proxy.port());
  auto properties = Properties("127.0.0.1", 80);
  // The proxy accepts the socket at once and then stays silent, so what runs out is the wait for
  // its reply. The connect timeout therefore has to span the proxy handshake as well as the TCP
  // connect.
  properties->connect_timeout_ms = 100;
  properties->max_retry_times = 1;
  Make(properties).Connect();
  ASSERT_TRUE(delegate_.WaitForEvent("disconnected -203"));
  EXPECT_EQ(delegate_.Count("hint -203 0"), 2u);
  ASSERT_TRUE(proxy.WaitForAccepted(2));  // the server's accepts may trail the client
  // The wait above is met by two or more connections. This line rules out a third, as one retry
  // allows 1 + 1 attempts.
  EXPECT_EQ(proxy.accepted(), 2u);
  proxy.Release();
}

}  // namespace
}  // namespace base::net
