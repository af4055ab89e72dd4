// The TCP transport against the loopback test server, driven on the io
// looper (whose thread blocks SIGPIPE, as the library's looper threads do).
// test-label: threading

#include <gtest/gtest.h>

#include <thread>

#include "core/net/net_router/proxy_setting.h"
#include "core/net/tcp_net_connection_impl.h"
#include "core/threading/looper_thread.h"
#include "tests/core/net/tcp_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/peer_process.h"
#include "tests/support/proxy_peers.h"
#include "tests/support/temp_dir.h"

namespace base::net {
namespace {

using base::threading::LooperThread;
using hbtest::LoopbackServer;
using hbtest::RecordingNetDelegate;
using hbtest::RunOn;
using hbtest::ServerScript;
using hbtest::SocketAddress;
using Events = std::vector<std::string>;
using namespace std::chrono_literals;

// Drives TcpNetConnectionImpl on the io looper against a scripted loopback server and compares the
// event lines that a recording delegate collects. The test thread posts work to the looper and
// waits for it, then blocks on bounded waits of the delegate or the server before it asserts. The
// proxy fixture takes the same path but starts the tunnel handshake from inside OnConnected.
// Loopers and the proxy setting are shared by the whole process, so the fixture starts the loopers
// before each test and afterwards switches the proxy off and stops them.
class TcpNetConnectionTest : public testing::Test {
 protected:
  void SetUp() override { LooperThread::InitializeLoopers("tcp"); }
  // The proxy setting is a shared instance that outlives the test, so it would still be enabled
  // for whichever test runs next. AStoppedLooperFreesAnOpenConnection has stopped the loopers
  // itself, which makes the call here the second one in a row.
  void TearDown() override {
    ProxySetting::GetSharedInstance()->SetEnabled(false);
    LooperThread::UnInitializeLoopers();
  }

  // The connection does not keep the delegate alive, as ADestroyedDelegateHearsNothing checks, so
  // the caller holds it for as long as events matter. Host and port go into the properties and
  // need not match the address dialled: the proxy tests name port 4433 as the target and dial the
  // server's own port.
  std::shared_ptr<TcpNetConnectionImpl> Make(
      const std::string& host, int port, const std::shared_ptr<RecordingNetDelegate>& delegate) {
    auto properties = std::make_shared<NetConnectionProperties>();
    properties->host = host;
    properties->port = port;
    auto connection = std::make_shared<TcpNetConnectionImpl>(properties, delegate);
    // The id is the prefix of the connection's log lines, which the tests match literally.
    connection->SetConnectionId("[conn:test_1]");
    return connection;
  }

  // Connects on the io looper; `then` runs in the same task, right after.
  void ConnectOnIo(const std::shared_ptr<TcpNetConnectionImpl>& connection, const std::string& ip,
                   int port, const std::function<void()>& then = nullptr) {
    // RunOn returns only after the task has run, which is what makes capturing the arguments by
    // reference valid.
    RunOn(io(), [&] {
      sockaddr_storage address = SocketAddress(ip, port);
      connection->Connect(ip, &address);
      // The loop has not turned since Connect, so `then` works on a connection whose connect is
      // still pending.
      if (then) then();
    });
  }

  // Lets the io loop run what is due (completions, close callbacks) twice over.
  void Settle() {
    // Called after a disconnect, this gives a stray second event the time to be recorded before
    // the event list is compared. One round may only queue a close callback, and the next one lets
    // it run.
    RunOn(io(), [] {});
    RunOn(io(), [] {});
  }

  std::shared_ptr<base::threading::Looper> io() { return LooperThread::IOLooper(); }
};

// Connect reports failure through OnDisconnected, with no "connected" before it. The code is -298
// in the three cases and the detail tells them apart: -26 for the closed port, -34 for a thread
// without a usable event loop.
TEST_F(TcpNetConnectionTest, ClosedPortAndLooperlessThreadsFail) {
  auto delegate = std::make_shared<RecordingNetDelegate>();
  auto connection = Make("127.0.0.1", LoopbackServer::ClosedPort(), delegate);
  ConnectOnIo(connection, "127.0.0.1", LoopbackServer::ClosedPort());
  ASSERT_TRUE(delegate->WaitForDisconnect());
  Settle();
  EXPECT_EQ(delegate->events(), Events{"disconnected -298 -26"});

  hbtest::LogCapture capture;
  auto plain_delegate = std::make_shared<RecordingNetDelegate>();
  auto plain = Make("127.0.0.1", 9, plain_delegate);
  // A bare std::thread has no looper. The event is read right after the join without a wait, so
  // Connect has to report this failure before it returns.
  std::thread([&] {
    sockaddr_storage address = SocketAddress("127.0.0.1", 9);
    plain->Connect("127.0.0.1", &address);
  }).join();
  EXPECT_EQ(plain_delegate->events(), Events{"disconnected -298 -34"});

  auto main_delegate = std::make_shared<RecordingNetDelegate>();
  auto on_main = Make("127.0.0.1", 9, main_delegate);
  sockaddr_storage address = SocketAddress("127.0.0.1", 9);
  on_main->Connect("127.0.0.1", &address);  // this thread is the main looper's
  EXPECT_EQ(main_delegate->events(), Events{"disconnected -298 -34"});
  // One line comes from the bare thread and one from the main looper's thread. The refused connect
  // ran before the capture began.
  EXPECT_EQ(capture.Count(1, "Connect needs a looper thread with an event loop"), 2);
}

TEST_F(TcpNetConnectionTest, Ipv4AndIpv6LoopbackConnect) {
  for (const char* ip : {"127.0.0.1", "::1", "127.0.0.18"}) {
    SCOPED_TRACE(ip);
    LoopbackServer server(ServerScript().Echo(), ip);
    auto delegate = std::make_shared<RecordingNetDelegate>();
    auto connection = Make(ip, server.port(), delegate);
    ConnectOnIo(connection, ip, server.port());
    ASSERT_TRUE(delegate->WaitForEvent("connected"));
    RunOn(io(), [&] { connection->Send(std::make_shared<std::vector<uint8_t>>(3, 'x')); });
    ASSERT_TRUE(delegate->WaitForReceived(3));
    EXPECT_EQ(delegate->received(), "xxx");
    RunOn(io(), [&] { connection->Disconnect(); });
    ASSERT_TRUE(server.WaitForScriptDone(0));
    Settle();
    // The three bytes may come in more than one read; the delegate folds neighbouring "data"
    // events into one line, so the list stays exact.
    EXPECT_EQ(delegate->events(), (Events{"connected", "data", "disconnected 0 0"}));
  }
}

TEST_F(TcpNetConnectionTest, SendsBeforeTheConnectCompletesLeaveInOrder) {
  // "first" is 5 bytes and "second" is 6, so the script ends after 11.
  LoopbackServer server(ServerScript().Read(11));
  hbtest::LogCapture capture;
  auto delegate = std::make_shared<RecordingNetDelegate>();
  auto connection = Make("127.0.0.1", server.port(), delegate);
  auto bytes = [](const char* text) {
    return std::make_shared<std::vector<uint8_t>>(text, text + strlen(text));
  };
  ConnectOnIo(connection, "127.0.0.1", server.port(), [&] {
    connection->Send(bytes("first"));
    connection->Send(bytes("second"));
    // Checked on the io thread in the same task as the sends, before the loop can complete the
    // connect and start to drain the queue.
    EXPECT_EQ(connection->queued_buffers(), 2u);
  });
  // Nothing else is sent: the completed connect starts the queue itself.
  ASSERT_TRUE(server.WaitForReceived(0, 11));
  EXPECT_EQ(server.Received(0), "firstsecond");
  EXPECT_TRUE(capture.Contains(6, "[conn:test_1]Tcp is busy, waiting..."));
  EXPECT_TRUE(capture.Contains(6, "[conn:test_1]The size of send_wait_queue_ is 2."));
  // The delegate adds up the sizes it is told, so this holds whether the two buffers are reported
  // together or one by one.
  ASSERT_TRUE(delegate->WaitForSent(11));
  RunOn(io(), [&] { connection->Disconnect(); });
}

TEST_F(TcpNetConnectionTest, BuffersArriveIntactWhileThePeerStopsReading) {
  // 262143 and 262145 lie one byte to either side of 256 KiB, and the last two are 1 MiB and 4
  // MiB. Together they make 5,833,707 bytes.
  const std::vector<size_t> sizes = {1, 2, 1000, 65536, 262143, 262145, 1 << 20, 4 << 20};
  std::string expected;
  // The index is the seed, so each buffer starts at another place in the pattern: the first byte
  // is 0 for seed 0 and 131 for seed 1. Swapped buffers therefore give different bytes.
  for (size_t i = 0; i < sizes.size(); ++i) expected += hbtest::PatternBytes(sizes[i], i);
  // While the peer does not read, the kernel's socket buffers can fill up, and the rest has to
  // wait in the connection until the peer resumes.
  LoopbackServer server(ServerScript().StopReading(300ms).Read(expected.size()));
  auto delegate = std::make_shared<RecordingNetDelegate>();
  auto connection = Make("127.0.0.1", server.port(), delegate);
  ConnectOnIo(connection, "127.0.0.1", server.port());
  ASSERT_TRUE(delegate->WaitForEvent("connected"));
  RunOn(io(), [&] {
    for (size_t i = 0; i < sizes.size(); ++i) {
      std::string piece = hbtest::PatternBytes(sizes[i], i);
      connection->Send(std::make_shared<std::vector<uint8_t>>(piece.begin(), piece.end()));
    }
  });
  ASSERT_TRUE(server.WaitForReceived(0, expected.size()));
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
  EXPECT_TRUE(server.Received(0) == expected) << "bytes differ";
  ASSERT_TRUE(delegate->WaitForSent(expected.size()));
  // WaitForSent is satisfied by anything at or above the total; this exact check catches bytes
  // that are reported twice.
  EXPECT_EQ(delegate->sent(), expected.size());
  RunOn(io(), [&] { EXPECT_EQ(connection->queued_buffers(), 0u); });
  RunOn(io(), [&] { connection->Disconnect(); });
}

// An orderly close gives code 0 with detail -72, a reset gives -403 with -27. Only the reset may
// log a read error.
TEST_F(TcpNetConnectionTest, ThePeerEndingTheStream) {
  struct Case {
    const char* name;
    ServerScript script;
    std::string disconnect;
    bool read_error_line;
  } cases[] = {
      {"close", ServerScript().Read(1).Send("bye").Close(), "disconnected 0 -72", false},
      {"reset", ServerScript().Read(1).Reset(), "disconnected -403 -27", true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    hbtest::LogCapture capture;
    LoopbackServer server(c.script);
    auto delegate = std::make_shared<RecordingNetDelegate>();
    auto connection = Make("127.0.0.1", server.port(), delegate);
    // Sent while the connect is still pending, this byte is the one that Read(1) waits for, so the
    // peer does not end the stream before the connection has delivered it.
    ConnectOnIo(connection, "127.0.0.1", server.port(),
                [&] { connection->Send(std::make_shared<std::vector<uint8_t>>(1, 'x')); });
    ASSERT_TRUE(delegate->WaitForDisconnect());
    Settle();
    // Only the last line is compared, because the close case can also record "data" for the "bye"
    // that precedes it.
    EXPECT_EQ(delegate->events().back(), c.disconnect);
    // Comparing with the flag also fails the close case if it logs an error line.
    EXPECT_EQ(capture.Contains(3, "[conn:test_1]Socket read error:"), c.read_error_line);
    if (c.read_error_line) {
      EXPECT_TRUE(capture.Contains(3, "Socket read error:connection reset by peer"));
    }
  }
}

// The read side and several writes can each notice the same reset, yet the delegate must hear of
// one disconnect only.
TEST_F(TcpNetConnectionTest, AWriteAfterAResetEndsTheConnectionOnce) {
  LoopbackServer server(ServerScript().Hold().Reset());
  auto delegate = std::make_shared<RecordingNetDelegate>();
  auto connection = Make("127.0.0.1", server.port(), delegate);
  // The reset is in before the write: the io loop waits inside OnConnected.
  delegate->on_connected = [&] {
    server.Release();
    server.WaitForScriptDone(0);
    // The finished script means the server has sent its reset; the pause gives it time to reach
    // the client's socket. The io thread is blocked here, so it cannot read the reset before the
    // write below.
    std::this_thread::sleep_for(50ms);
    connection->Send(std::make_shared<std::vector<uint8_t>>(1 << 20, 'w'));
    // By now the first write may already have failed, so this send can meet a connection that is
    // on its way down.
    connection->Send(std::make_shared<std::vector<uint8_t>>(10, 'w'));
  };
  ConnectOnIo(connection, "127.0.0.1", server.port());
  ASSERT_TRUE(delegate->WaitForDisconnect());
  // A send after the disconnect has been reported must not add another event.
  RunOn(io(), [&] { connection->Send(std::make_shared<std::vector<uint8_t>>(10, 'w')); });
  Settle();
  Events events = delegate->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "connected");
  // Which pair appears depends on whether the read or the write meets the reset first. -403 -27 is
  // the pair that a read gives in ThePeerEndingTheStream; the two -453 pairs differ only in the
  // detail.
  EXPECT_TRUE(events[1] == "disconnected -403 -27" || events[1] == "disconnected -453 -27" ||
              events[1] == "disconnected -453 -59")
      << events[1];
}

TEST_F(TcpNetConnectionTest, DisconnectIsTheLastEvent) {
  LoopbackServer server(ServerScript().Read(1).Send("late").Reset());
  auto delegate = std::make_shared<RecordingNetDelegate>();
  auto connection = Make("127.0.0.1", server.port(), delegate);
  ConnectOnIo(connection, "127.0.0.1", server.port());
  ASSERT_TRUE(delegate->WaitForEvent("connected"));
  RunOn(io(), [&] {
    // The order matters: the send comes after the disconnect and must be dropped, which the empty
    // server input below confirms, and the second Disconnect must not report again.
    connection->Disconnect();
    connection->Send(std::make_shared<std::vector<uint8_t>>(1, 'x'));
    connection->Disconnect();
  });
  ASSERT_TRUE(server.WaitForScriptDone(0));
  Settle();
  EXPECT_EQ(delegate->events(), (Events{"connected", "disconnected 0 0"}));
  EXPECT_EQ(server.Received(0), "");
}

// The connection may outlive both its delegate and the caller's pointer. Data and a close that
// arrive then must not touch the delegate, and the close must still free the connection.
TEST_F(TcpNetConnectionTest, ADestroyedDelegateHearsNothing) {
  LoopbackServer server(ServerScript().Hold().Send("data").Close());
  auto delegate = std::make_shared<RecordingNetDelegate>();
  std::weak_ptr<RecordingNetDelegate> weak_delegate = delegate;
  auto connection = Make("127.0.0.1", server.port(), delegate);
  std::weak_ptr<TcpNetConnectionImpl> weak = connection;
  ConnectOnIo(connection, "127.0.0.1", server.port());
  ASSERT_TRUE(delegate->WaitForEvent("connected"));
  RunOn(io(), [&] {
    // Dropped on the io thread, so that no callback can be running in the delegate while it is
    // destroyed.
    delegate.reset();
    connection.reset();  // the socket's handle keeps the connection alive
  });
  EXPECT_TRUE(weak_delegate.expired());
  EXPECT_FALSE(weak.expired());
  server.Release();
  ASSERT_TRUE(server.WaitForScriptDone(0));
  // Each round sleeps 1 ms on the io thread, which bounds the wait at six seconds plus overhead,
  // and gives the loop a turn in which to read the close and run the handle's close callback.
  for (int i = 0; i < 6000 && !weak.expired(); ++i) {
    RunOn(io(), [] { std::this_thread::sleep_for(1ms); });
  }
  EXPECT_TRUE(weak.expired());  // the peer's close ended it and freed it
}

TEST_F(TcpNetConnectionTest, AStoppedLooperFreesAnOpenConnection) {
  LoopbackServer server(ServerScript().Hold());
  auto delegate = std::make_shared<RecordingNetDelegate>();
  auto connection = Make("127.0.0.1", server.port(), delegate);
  std::weak_ptr<TcpNetConnectionImpl> weak = connection;
  ConnectOnIo(connection, "127.0.0.1", server.port());
  ASSERT_TRUE(delegate->WaitForEvent("connected"));
  RunOn(io(), [&] { connection.reset(); });
  EXPECT_FALSE(weak.expired());
  // The open handle holds the last reference. Stopping the loopers has to close it and run its
  // close callback before returning, because the next line checks without waiting.
  LooperThread::UnInitializeLoopers();
  EXPECT_TRUE(weak.expired());
  server.Release();
}

// ---- Proxy driving, the test server playing the proxy ----

std::string Bytes(std::initializer_list<int> values) {
  // Built value by value because zero bytes are content here; a string made from a plain literal
  // would stop at the first one.
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The SOCKS5 CONNECT request for 127.0.0.1:port.
std::string Socks5Request(int port) {
  // The port goes out high byte first: 4433 is 0x1151, so the last two bytes are 17 and 81.
  return Bytes({5, 1, 0, 1, 127, 0, 0, 1, (port >> 8) & 0xff, port & 0xff});
}

// Version, reply 0 for success, a reserved byte, address type 1 for IPv4, then four address and
// two port bytes. The client has to consume all ten before tunnel data begins.
const std::string kSocks5Success = Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0});

class TcpProxyTest : public TcpNetConnectionTest {
 protected:
  // Type 1 makes the client speak SOCKS5 and type 2 HTTP CONNECT. Port 1 is a filler that is not
  // dialled, since ConnectOnIo receives the server's port. Call this before the connection starts
  // its handshake.
  void UseProxy(int type) {
    ProxyInfo info;
    info.type = type;
    info.host = "127.0.0.1";
    info.port = 1;
    ProxySetting::GetSharedInstance()->SetProxyInfo(info);
    ProxySetting::GetSharedInstance()->SetEnabled(true);
  }

  // The delegate starts the tunnel as soon as the socket is up.
  std::shared_ptr<TcpNetConnectionImpl> MakeTunnelling(
      LoopbackServer& server, const std::shared_ptr<RecordingNetDelegate>& delegate) {
    auto connection = Make("127.0.0.1", 4433, delegate);
    TcpNetConnectionImpl* raw = connection.get();
    // A raw pointer is enough, because the callback runs inside a call made by the live
    // connection; a shared_ptr would let the delegate prolong its life. It is set before the
    // connect because the io thread reads it without a lock.
    delegate->on_connected = [raw] { raw->Socks5Handshake(); };
    ConnectOnIo(connection, "127.0.0.1", server.port());
    return connection;
  }
};

TEST_F(TcpProxyTest, TheAnswersTrailingBytesArriveOnceAfterTheTunnel) {
  UseProxy(1);
  // "early" directly follows the ten-byte answer, so one read may hold all 15 bytes. The client
  // has to cut after the tenth and deliver the rest after the "socks5" event.
  LoopbackServer server(ServerScript()
                            .Read(3)
                            .Send(Bytes({5}))  // the method selection in two reads
                            .Wait(20ms)
                            .Send(Bytes({0}))
                            .Read(10)
                            .SendGlued(kSocks5Success)
                            .Send("early")
                            .Echo());
  auto delegate = std::make_shared<RecordingNetDelegate>();
  auto connection = MakeTunnelling(server, delegate);
  ASSERT_TRUE(delegate->WaitForReceived(5));
  EXPECT_EQ(delegate->received(), "early");
  // A 3-byte greeting offering one method, then the 10-byte request. It carries the target port
  // from the properties, not the port that was dialled.
  EXPECT_EQ(server.Received(0), Bytes({5, 1, 0}) + Socks5Request(4433));
  RunOn(io(), [&] { connection->Send(std::make_shared<std::vector<uint8_t>>(4, 'e')); });
  ASSERT_TRUE(delegate->WaitForReceived(9));
  // Five early bytes and four echoed ones; a second delivery of the early bytes would show up
  // here.
  EXPECT_EQ(delegate->received(), "earlyeeee");
  EXPECT_EQ(delegate->events(), (Events{"connected", "socks5", "data"}));
  RunOn(io(), [&] { connection->Disconnect(); });
}

TEST_F(TcpProxyTest, BytesBeforeTheTunnelNeverReachTheDelegate) {
  UseProxy(2);
  // The blank line that ends the header comes in a later piece, so the client must keep waiting
  // after the status line and treat only what follows the blank line as data.
  LoopbackServer server(ServerScript()
                            .ReadUntil("\r\n\r\n")
                            .Send("HTTP/1.1 200 Connection established\r\n")
                            .Wait(20ms)
                            .Send("\r\n")
                            .Send("after")
                            .Echo());
  auto delegate = std::make_shared<RecordingNetDelegate>();
  auto connection = MakeTunnelling(server, delegate);
  ASSERT_TRUE(delegate->WaitForReceived(5));
  EXPECT_EQ(delegate->received(), "after");
  // rfind with position 0 tests for a prefix, so further request headers may follow unchecked.
  EXPECT_EQ(server.Received(0).rfind("CONNECT 127.0.0.1:4433 HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(delegate->events(), (Events{"connected", "socks5", "data"}));
  RunOn(io(), [&] { connection->Disconnect(); });
}

// The delegate sees the same pair, -501 -999, for each kind of failure and no "socks5" line; only
// the log tells the causes apart.
TEST_F(TcpProxyTest, FailuresEndTheConnectionAsAProxyFailure) {
  // The scripts finish with Hold, which keeps the server's end open, so the disconnect comes from
  // the client's own decision and not from the peer closing.
  struct Case {
    const char* name;
    int type;
    ServerScript script;
    const char* line;
  } cases[] = {
      // The client fails inside OnData: it must outlive that call.
      {"wrong socks version", 1, ServerScript().Read(3).Send(Bytes({4, 0})).Hold(),
       "socks5 hello proxy ver:"},
      {"connect refused", 1,
       ServerScript()
           .Read(3)
           .Send(Bytes({5, 0}))
           .Read(10)
           .Send(Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}))
           .Hold(),
       "connect my server auth ver:"},
      {"http 407", 2,
       ServerScript()
           .ReadUntil("\r\n\r\n")
           .Send("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n")
           .Hold(),
       "http proxy connect status code:407"},
      {"unsupported type", 3, ServerScript().Hold(), "unsupport proxy:3"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    hbtest::LogCapture capture;
    UseProxy(c.type);
    LoopbackServer server(c.script);
    auto delegate = std::make_shared<RecordingNetDelegate>();
    auto connection = MakeTunnelling(server, delegate);
    ASSERT_TRUE(delegate->WaitForDisconnect());
    Settle();
    EXPECT_EQ(delegate->events(), (Events{"connected", "disconnected -501 -999"}));
    EXPECT_TRUE(capture.Contains(c.line));
    // Lets the held script finish before this round's server goes out of scope.
    server.Release();
  }
}

// Through real proxies to the test server, which echoes.
TEST_F(TcpProxyTest, TunnelsThroughMicrosocksAndTinyproxy) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(type == 1 ? "microsocks" : "tinyproxy");
    // Created before the proxy because tinyproxy's setup needs the target's port.
    LoopbackServer server(ServerScript().Echo());
    hbtest::TempDir dir;
    hbtest::PeerProcess proxy;
    if (type == 1) {
      ASSERT_TRUE(hbtest::StartMicrosocks(proxy, dir, "alice", "s3cret"));
    } else {
      ASSERT_TRUE(hbtest::StartTinyproxy(proxy, dir, static_cast<uint16_t>(server.port()), "alice",
                                         "s3cret"));
    }
    ProxyInfo info;
    info.type = type;
    info.host = "127.0.0.1";
    info.port = proxy.port();
    info.user = "alice";
    info.password = "s3cret";
    ProxySetting::GetSharedInstance()->SetProxyInfo(info);
    ProxySetting::GetSharedInstance()->SetEnabled(true);

    auto delegate = std::make_shared<RecordingNetDelegate>();
    // The properties name the final target, while the connect below goes to the proxy's port.
    auto connection = Make("127.0.0.1", server.port(), delegate);
    TcpNetConnectionImpl* raw = connection.get();
    delegate->on_connected = [raw] { raw->Socks5Handshake(); };
    ConnectOnIo(connection, "127.0.0.1", proxy.port());
    // "connected" only means that the socket to the proxy is up; payload has to wait for the
    // tunnel.
    ASSERT_TRUE(delegate->WaitForEvent("socks5"));
    RunOn(io(), [&] { connection->Send(std::make_shared<std::vector<uint8_t>>(5, 'q')); });
    ASSERT_TRUE(delegate->WaitForReceived(5));
    EXPECT_EQ(delegate->received(), "qqqqq");
    // Exactly the payload: none of the handshake with the proxy may leak through to the target.
    EXPECT_EQ(server.Received(0), "qqqqq");
    EXPECT_EQ(delegate->events(), (Events{"connected", "socks5", "data"}));
    RunOn(io(), [&] { connection->Disconnect(); });
    ASSERT_TRUE(server.WaitForScriptDone(0));
  }
}

}  // namespace
}  // namespace base::net
