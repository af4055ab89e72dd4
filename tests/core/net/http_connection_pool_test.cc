// The connection pool: keys and picking with fake connections (and real
// unconnected ones for the misses), stored connections against the test
// server, connectivity changes through the injection hook, and expiry with
// the fake clock.

#include "core/net/http_connection_pool.h"

#include <gtest/gtest.h>

#include "common/utils/network_util.h"
#include "core/net/connection_factory.h"
#include "core/net/pool_recycler.h"
#include "core/threading/looper_thread.h"
#include "platform/message_window.h"
#include "platform/network_watcher.h"
#include "tests/core/net/connection_test_support.h"
#include "tests/core/net/pool_test_support.h"
#include "tests/core/net/tcp_test_support.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"

namespace base::net {
namespace {

using base::threading::Looper;
using base::threading::LooperThread;
using hbtest::FakePoolConnection;
using hbtest::LoopbackServer;
using hbtest::RunOn;
using hbtest::ServerScript;

HttpConnectionPool* Pool() { return HttpConnectionPool::SharedInstance(); }

struct Picked {
  std::shared_ptr<Connection> connection;
  bool needs_connect = false;
};

// PickOrCreate on the looper's thread, as a client calls it.
Picked PickOn(const std::shared_ptr<Looper>& looper, const std::string& url,
              ConnectionDelegate* delegate, std::shared_ptr<DnsResolver> resolver = nullptr) {
  Picked picked;
  std::unique_ptr<URL> parsed = URL::From(url);
  RunOn(looper, [&] {
    picked.connection =
        Pool()->PickOrCreate(parsed.get(), delegate, resolver, picked.needs_connect);
  });
  return picked;
}

bool Save(const std::string& scheme, const std::string& host, int port,
          const std::shared_ptr<Looper>& looper, std::shared_ptr<Connection> connection) {
  return Pool()->Save(PoolConnectionKey(scheme, host, port, looper), std::move(connection));
}

class HttpConnectionPoolTest : public testing::Test {
 protected:
  void SetUp() override { LooperThread::InitializeLoopers("pool"); }
  void TearDown() override {
    Pool()->ReleaseAll();
    LooperThread::UnInitializeLoopers();
  }
  std::shared_ptr<Looper> io() { return LooperThread::IOLooper(); }
  std::shared_ptr<Looper> worker() { return LooperThread::WorkerLooper(); }

  hbtest::RecordingConnectionDelegate delegate_;
};

TEST_F(HttpConnectionPoolTest, KeysNameTheLooperSchemeHostAndPort) {
  EXPECT_EQ(PoolConnectionKey("https", "::1", 8443, io()).key, "pool.io|https://[::1]:8443");
  EXPECT_EQ(PoolConnectionKey("http", "127.0.0.1", 880, io()).key, "pool.io|http://127.0.0.1:880");
  EXPECT_NE(PoolConnectionKey("http", "127.0.0.1", 880, io()).key,
            PoolConnectionKey("http", "127.0.0.18", 80, io()).key);
}

TEST_F(HttpConnectionPoolTest, AStoredConnectionGoesOnlyToItsOwnLooper) {
  auto stored = std::make_shared<FakePoolConnection>();
  ASSERT_TRUE(Save("http", "a.test", 80, io(), stored));
  EXPECT_EQ(stored->delegate.load(), Pool());

  Picked on_worker = PickOn(worker(), "http://a.test/", &delegate_);
  EXPECT_TRUE(on_worker.needs_connect);
  EXPECT_NE(on_worker.connection, stored);

  Picked first = PickOn(io(), "http://a.test/x", &delegate_);
  EXPECT_FALSE(first.needs_connect);
  EXPECT_EQ(first.connection, stored);
  EXPECT_EQ(stored->delegate.load(), &delegate_);
  Picked second = PickOn(io(), "http://a.test/x", &delegate_);
  EXPECT_TRUE(second.needs_connect);
  EXPECT_NE(second.connection, stored);
  RunOn(io(), [&] { first.connection.reset(), second.connection.reset(); });
  RunOn(worker(), [&] { on_worker.connection.reset(); });
}

TEST_F(HttpConnectionPoolTest, CollidingKeysOfThePastStayApart) {
  struct Case {
    const char* stored_scheme;
    const char* stored_host;
    int stored_port;
    const char* asked;
  } cases[] = {
      {"http", "127.0.0.1", 880, "http://127.0.0.18:80/"},
      {"http", "127.0.0.18", 80, "http://127.0.0.1:880/"},
      {"http", "a.test", 443, "https://a.test/"},
      {"https", "a.test", 443, "http://a.test:443/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    auto stored = std::make_shared<FakePoolConnection>();
    ASSERT_TRUE(Save(c.stored_scheme, c.stored_host, c.stored_port, io(), stored));
    Picked picked = PickOn(io(), c.asked, &delegate_);
    EXPECT_TRUE(picked.needs_connect);
    EXPECT_NE(picked.connection, stored);
    EXPECT_EQ(Pool()->size(), 1u);
    RunOn(io(), [&] { picked.connection.reset(); });
    Pool()->ReleaseAll();
  }
}

TEST_F(HttpConnectionPoolTest, InactiveConnectionsAndCustomResolversArePassedOver) {
  auto down = std::make_shared<FakePoolConnection>();
  ASSERT_TRUE(Save("http", "a.test", 80, io(), down));
  down->active.store(false);
  hbtest::LogCapture capture;
  Picked fresh = PickOn(io(), "http://a.test/", &delegate_);
  EXPECT_TRUE(fresh.needs_connect);
  EXPECT_NE(fresh.connection, down);
  EXPECT_EQ(Pool()->size(), 0u);

  auto stored = std::make_shared<FakePoolConnection>();
  ASSERT_TRUE(Save("http", "a.test", 80, io(), stored));
  auto resolver = std::make_shared<hbtest::ScriptedResolver>(hbtest::ScriptedResolver::Mode::kHold);
  Picked custom = PickOn(io(), "http://a.test/", &delegate_, resolver);
  EXPECT_TRUE(custom.needs_connect);
  EXPECT_NE(custom.connection, stored);
  EXPECT_EQ(Pool()->size(), 1u);
  EXPECT_TRUE(capture.Contains(6, "Custom DnsResolver"));
  RunOn(io(), [&] { fresh.connection.reset(), custom.connection.reset(); });
}

TEST_F(HttpConnectionPoolTest, SwitchedOffItCreatesAndRefuses) {
  auto earlier = std::make_shared<FakePoolConnection>();
  ASSERT_TRUE(Save("http", "a.test", 80, io(), earlier));
  hbtest::LogCapture capture;
  Pool()->Switch(false);
  EXPECT_FALSE(Save("http", "b.test", 80, io(), std::make_shared<FakePoolConnection>()));
  Picked created = PickOn(io(), "http://a.test/", &delegate_);
  EXPECT_TRUE(created.needs_connect);
  EXPECT_EQ(capture.Count(6, "Pool is not open!"), 2);
  EXPECT_EQ(Pool()->size(), 1u);  // the earlier entry stays
  Pool()->Switch(true);
  Picked picked = PickOn(io(), "http://a.test/", &delegate_);
  EXPECT_EQ(picked.connection, earlier);
  RunOn(io(), [&] { created.connection.reset(), picked.connection.reset(); });
}

TEST_F(HttpConnectionPoolTest, TheIntervalIsClamped) {
  struct Case {
    int64_t set;
    int64_t stored;
  } cases[] = {{19999, 120000}, {20000, 20000}, {0, 120000}, {300000, 300000}};
  for (const Case& c : cases) {
    Pool()->SetCleanupInterval(c.set);
    EXPECT_EQ(Pool()->cleanup_interval(), c.stored) << c.set;
  }
}

TEST_F(HttpConnectionPoolTest, FullAtThirtyTwoAndReplacementClearsTheDelegate) {
  auto first = std::make_shared<FakePoolConnection>();
  ASSERT_TRUE(Save("http", "h0.test", 80, io(), first));
  auto replacement = std::make_shared<FakePoolConnection>();
  ASSERT_TRUE(Save("http", "h0.test", 80, io(), replacement));
  ASSERT_TRUE(first->calls.WaitFor([](const std::string& c) { return c == "clear"; }));
  EXPECT_EQ(first->delegate.load(), nullptr);
  for (int i = 1; i < 32; ++i) {
    ASSERT_TRUE(Save("http", "h" + std::to_string(i) + ".test", 80, io(),
                     std::make_shared<FakePoolConnection>()));
  }
  hbtest::LogCapture capture;
  EXPECT_FALSE(Save("http", "h32.test", 80, io(), std::make_shared<FakePoolConnection>()));
  EXPECT_FALSE(Save("http", "h0.test", 80, io(), std::make_shared<FakePoolConnection>()));
  EXPECT_EQ(capture.Count(4, "Connection pool is full!"), 2);
  EXPECT_EQ(Pool()->size(), 32u);
}

TEST_F(HttpConnectionPoolTest, AnEntryOfARebuiltLooperIsErasedNotPicked) {
  hbtest::RunningLooper old_set("same");
  hbtest::RunningLooper new_set("same");
  auto stored = std::make_shared<FakePoolConnection>();
  auto destroyed_on = std::make_shared<std::thread::id>();
  stored->destroyed_on = destroyed_on;
  ASSERT_TRUE(Save("http", "a.test", 80, old_set.looper(), stored));
  std::weak_ptr<FakePoolConnection> weak = stored;
  stored.reset();
  std::thread::id old_thread;
  old_set.RunSync([&] { old_thread = std::this_thread::get_id(); });

  Picked picked = PickOn(new_set.looper(), "http://a.test/", &delegate_);
  EXPECT_TRUE(picked.needs_connect);
  EXPECT_EQ(Pool()->size(), 0u);
  ASSERT_TRUE(hbtest::WaitUntil([&] { return weak.expired(); }));
  EXPECT_EQ(*destroyed_on, old_thread);  // released on its own looper
  new_set.RunSync([&] { picked.connection.reset(); });
}

// ---- Stored real connections ----

class StoredConnectionTest : public HttpConnectionPoolTest {
 protected:
  // A connection up to the server, saved by the io looper.
  std::shared_ptr<Connection> ConnectAndSave(const LoopbackServer& server) {
    auto properties = std::make_shared<NetConnectionProperties>();
    properties->host = "127.0.0.1";
    properties->port = server.port();
    auto connection = CreateConnection(ConnectionType::Tcp, &delegate_, properties, io());
    connection->Connect();
    EXPECT_TRUE(delegate_.WaitForEvent("connected"));
    EXPECT_TRUE(Save("http", "127.0.0.1", server.port(), io(), connection));
    return connection;
  }
};

TEST_F(StoredConnectionTest, AServerCloseRemovesTheEntry) {
  LoopbackServer server(ServerScript().Hold().Close());
  hbtest::LogCapture capture;
  std::weak_ptr<Connection> weak = ConnectAndSave(server);
  EXPECT_EQ(Pool()->size(), 1u);
  server.Release();
  ASSERT_TRUE(hbtest::WaitUntil([&] { return Pool()->size() == 0; }));
  EXPECT_TRUE(capture.Contains(4, "May be recycled by the server , host = 127.0.0.1,error = 0"));
  EXPECT_TRUE(hbtest::WaitUntil([&] { return weak.expired(); }));
  EXPECT_EQ(delegate_.Count("disconnected 0"), 0u);  // the pool heard it, not the old delegate
}

TEST_F(StoredConnectionTest, AByteToAStoredConnectionReleasesIt) {
  LoopbackServer server(ServerScript().Hold().Send("x").Hold());
  hbtest::LogCapture capture;
  std::weak_ptr<Connection> weak = ConnectAndSave(server);
  server.Release();
  ASSERT_TRUE(hbtest::WaitUntil([&] { return Pool()->size() == 0; }));
  EXPECT_TRUE(capture.Contains(1, "Unexpect invoke here, host = 127.0.0.1"));
  EXPECT_TRUE(hbtest::WaitUntil([&] { return weak.expired(); }));
  EXPECT_EQ(delegate_.Count("data x"), 0u);
}

// ---- Connectivity changes ----

// Injects both values from another thread: at least one is a change.
void FlipConnectivity() {
  std::thread([] {
    platform::network::InjectConnectivity(0);
    platform::network::InjectConnectivity(platform::network::kConnectivityIpv4Internet);
  }).join();
}

TEST_F(HttpConnectionPoolTest, AConnectivityChangeEmptiesThePool) {
  Pool();  // first used before the network manager exists
  util::networkinfo::InitializeNetworkAdapter();
  ASSERT_TRUE(Save("http", "a.test", 80, io(), std::make_shared<FakePoolConnection>()));
  FlipConnectivity();
  EXPECT_TRUE(platform::window::RunUntil([] { return Pool()->size() == 0; }, hbtest::kLongWait));

  // A manager made again hears the pool after one more Save.
  util::networkinfo::UninitializeNetworkAdapter();
  util::networkinfo::InitializeNetworkAdapter();
  ASSERT_TRUE(Save("http", "b.test", 80, io(), std::make_shared<FakePoolConnection>()));
  FlipConnectivity();
  EXPECT_TRUE(platform::window::RunUntil([] { return Pool()->size() == 0; }, hbtest::kLongWait));
  util::networkinfo::UninitializeNetworkAdapter();
}

// ---- Expiry ----

TEST_F(HttpConnectionPoolTest, TheArmedCheckDropsOnlyOldEntries) {
  hbtest::FakeClock clock;
  hbtest::LogCapture capture;
  Pool()->SetCleanupInterval(20000);
  ASSERT_TRUE(Save("http", "old.test", 80, io(), std::make_shared<FakePoolConnection>("old.test")));
  clock.AdvanceMsec(15000);
  // Saved after the check was armed: it arms nothing.
  ASSERT_TRUE(
      Save("http", "young.test", 80, io(), std::make_shared<FakePoolConnection>("young.test")));
  clock.AdvanceMsec(10000);  // old: 25000 ms, young: 10000 ms
  // The check runs 20000 ms (real time) after the first Save.
  // Its release line comes after the entry left the map: wait for the line.
  ASSERT_TRUE(hbtest::WaitUntil([&] {
    return capture.Contains(6, "Release a connection, host = old.test, has alive 25000");
  }));
  EXPECT_EQ(Pool()->size(), 1u);
  EXPECT_EQ(capture.Count(6, "Start Recycle"), 1);
  EXPECT_FALSE(Pool()->check_armed());  // the check does not re-arm itself

  clock.AdvanceMsec(15000);  // young: 25000 ms, kept: no check is armed
  EXPECT_EQ(Pool()->size(), 1u);
  ASSERT_TRUE(
      Save("http", "next.test", 80, io(), std::make_shared<FakePoolConnection>("next.test")));
  EXPECT_TRUE(Pool()->check_armed());  // a later Save arms the next
  Pool()->CheckExpired();              // what that check does when it runs
  EXPECT_EQ(Pool()->size(), 1u);
  EXPECT_TRUE(capture.Contains(6, "Release a connection, host = young.test, has alive 25000"));
}

TEST_F(HttpConnectionPoolTest, ACheckDroppedWithItsLooperDoesNotBlockTheNext) {
  ASSERT_TRUE(Save("http", "a.test", 80, io(), std::make_shared<FakePoolConnection>()));
  EXPECT_TRUE(Pool()->check_armed());
  Pool()->ReleaseAll();
  LooperThread::UnInitializeLoopers();  // the armed check goes unrun
  EXPECT_FALSE(Pool()->check_armed());
  LooperThread::InitializeLoopers("pool");
  ASSERT_TRUE(Save("http", "a.test", 80, io(), std::make_shared<FakePoolConnection>()));
  EXPECT_TRUE(Pool()->check_armed());
}

}  // namespace
}  // namespace base::net
