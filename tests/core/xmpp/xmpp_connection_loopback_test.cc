// The XMPP transport over the library's client connection against real
// peers on loopback: a plain exchange, a STARTTLS switch on the same socket
// with the test CA trusted and verification on, and the retries that end an
// attempt the networking layer cannot build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "core/xmpp/xmpp_connection_impl.h"
#include "tests/core/threading/running_looper.h"
#include "tests/core/xmpp/xmpp_test_peer.h"
#include "tests/support/loopback_server.h"
#include "tests/support/peer_process.h"
#include "tests/support/tls_test_server.h"
#include "tests/support/wait.h"

namespace base::xmpp {
namespace {

// Turns callbacks into short strings in one list, so tests can wait for an event by its text.
// Received bytes are collected apart from that, because the size of each chunk is not predictable.
class RecordingHandler : public XmppConnection::DataHandler {
 public:
  void HandleReceivedData(XmppConnection*, std::string& data) override {
    {
      // Callbacks run on the looper thread while the test thread searches the text, so both take
      // the mutex. The inner block releases it before the event is added.
      std::lock_guard<std::mutex> lock(mutex_);
      text_ += data;
    }
    events.Add("data");
  }
  void OnConnected(XmppConnection*, const base::net::Connection::Statistics& s) override {
    events.Add("connected " + s.ip + ":" + std::to_string(s.port));
  }
  void OnDisconnected(XmppConnection*, XmppErrCode code) override {
    events.Add("disconnected " + std::to_string(code));
  }
  void OnTlsHandshakeDone() override { events.Add("tls"); }
  void OnBadConnectionHint(const std::string&, const std::string&,
                           base::net::ConnectionErrCode code, int) override {
    events.Add("hint " + std::to_string(static_cast<int>(code)));
  }
  void OnDnsResolved(uint64_t, const std::string& ip) override { events.Add("dns " + ip); }

  // Searches everything received so far, so a text that arrives split over several chunks is still
  // found.
  bool WaitForText(const std::string& needle) {
    return hbtest::WaitUntil([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      return text_.find(needle) != std::string::npos;
    });
  }
  // The whole string must match, so the address and port or the code in the event are checked too.
  bool WaitForEvent(const std::string& event) {
    return events.WaitFor([&](const std::string& e) { return e == event; }).has_value();
  }

  hbtest::Recorder<std::string> events;

 private:
  std::mutex mutex_;
  std::string text_;
};

class XmppConnectionLoopbackTest : public ::testing::Test {
 protected:
  // Must be in place before a test opens a connection, because the test server's certificate is
  // verified against this CA.
  void SetUp() override { setenv("SSL_CERT_FILE", hbtest::TestCert("ca.pem").c_str(), 1); }
  // Destroys the transport on the looper thread while the handler it reports to still exists.
  void TearDown() override {
    runner_.RunSync([&] { transport_.reset(); });
  }

  // Returns once Connect has returned, which only says that the attempt has begun. The outcome
  // arrives later through the handler.
  void Open(int type, const std::string& host, int port) {
    runner_.RunSync([&] {
      transport_ =
          std::make_unique<XmppConnectionImpl>(host, port, &handler_, nullptr, type, nullptr);
      connect_result_ = transport_->Connect();
    });
  }
  bool Send(const std::string& text) {
    bool sent = false;
    runner_.RunSync([&] { sent = transport_->Send(text); });
    return sent;
  }

  hbtest::RunningLooper runner_;
  RecordingHandler handler_;
  std::unique_ptr<XmppConnectionImpl> transport_;
  int32_t connect_result_ = -1;
};

TEST_F(XmppConnectionLoopbackTest, StatisticsResolutionAndTextBothWays) {
  hbtest::LoopbackServer server(hbtest::ServerScript().ReadUntil("ping\n").Send("pong\n"));
  Open(1, "127.0.0.1", server.port());
  ASSERT_EQ(connect_result_, 0);
  // The port is part of the event text, so this also checks that the statistics name the peer that
  // was really reached.
  ASSERT_TRUE(handler_.WaitForEvent("connected 127.0.0.1:" + std::to_string(server.port())));
  // A literal address is reported as resolved too, although there is no name to look up.
  EXPECT_TRUE(handler_.WaitForEvent("dns 127.0.0.1"));
  EXPECT_TRUE(Send("ping\n"));
  EXPECT_TRUE(handler_.WaitForText("pong\n"));
  // 5 is the length of "ping\n", so the comparison below does not run on a partial read.
  EXPECT_TRUE(server.WaitForReceived(0, 5));
  EXPECT_EQ(server.Received(0), "ping\n");
}

TEST_F(XmppConnectionLoopbackTest, StartTlsSwitchesTheSameSocket) {
  // Declared before the server, so they are destroyed after it; the script below refers to both.
  std::mutex mutex;
  std::string over_tls;
  // The server sends its plain line only after reading the client's, and then waits for a
  // handshake. The client starts TLS only when it has seen that line, so the two sides switch in
  // step.
  hbtest::LoopbackServer server(hbtest::ServerScript()
                                    .ReadUntil("hello\n")
                                    .Send("go-tls\n")
                                    .Run([&](hbtest::ServerConnection& connection) {
                                      hbtest::TlsServerSession tls(connection, {});
                                      // Leaving early keeps over_tls empty, so a failed handshake
                                      // shows up as a failed wait in the test and not as a wrong
                                      // text.
                                      if (!tls.Handshake()) return;
                                      std::string received =
                                          tls.Read(std::string("secret\n").size());
                                      if (received != "secret\n" || !tls.Send("welcome\n")) return;
                                      received += tls.Read(std::string("bye\n").size());
                                      std::lock_guard<std::mutex> lock(mutex);
                                      over_tls = received;
                                    }));
  Open(3, "127.0.0.1", server.port());
  ASSERT_TRUE(handler_.WaitForEvent("connected 127.0.0.1:" + std::to_string(server.port())));
  ASSERT_TRUE(Send("hello\n"));
  ASSERT_TRUE(handler_.WaitForText("go-tls\n"));
  bool started = false;
  runner_.RunSync([&] { started = transport_->StartTls(); });
  ASSERT_TRUE(started);
  ASSERT_TRUE(handler_.WaitForEvent("tls"));
  ASSERT_TRUE(Send("secret\n"));
  ASSERT_TRUE(handler_.WaitForText("welcome\n"));
  ASSERT_TRUE(Send("bye\n"));
  // The script writes over_tls from outside the test thread, hence the lock. It is filled only
  // after the last read, so non-empty means the script got to its end.
  ASSERT_TRUE(hbtest::WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !over_tls.empty();
  }));
  EXPECT_EQ(over_tls, "secret\nbye\n");
  // Nothing but the plain line went out in the clear; the rest was TLS,
  // starting with a handshake record.
  const std::string wire = server.Received(0);
  ASSERT_TRUE(wire.starts_with("hello\n")) << wire;
  // "hello\n" takes bytes 0 to 5, so byte 6 is the first one after the switch. The size check
  // keeps that index in range.
  ASSERT_GT(wire.size(), 6u);
  EXPECT_EQ(wire[6], '\x16');
  EXPECT_EQ(wire.find("secret"), std::string::npos);
  EXPECT_EQ(wire.find("bye"), std::string::npos);
}

TEST_F(XmppConnectionLoopbackTest, TypesTheBuilderCannotMakeEndWith200AfterTheRetries) {
  for (int type : {0, 7}) {
    SCOPED_TRACE(type);
    RecordingHandler handler;
    std::unique_ptr<XmppConnectionImpl> transport;
    int port = hbtest::PeerProcess::PickFreePort();
    runner_.RunSync([&] {
      transport =
          std::make_unique<XmppConnectionImpl>("127.0.0.1", port, &handler, nullptr, type, nullptr);
      // Connect still succeeds here: that the connection cannot be built is reported later,
      // through the hints and the final disconnect.
      EXPECT_EQ(transport->Connect(), 0);
    });
    ASSERT_TRUE(handler.WaitForEvent("disconnected 200"));
    auto last = runner_.looper();
    hbtest::Gate settled;
    // Holds the count back for a while on the looper that delivers the events, so a surplus retry
    // or a second disconnect would be recorded before the loop below runs.
    last->PostRunnable([&] { settled.Open(); }, 1500);
    ASSERT_TRUE(settled.Wait());
    int disconnects = 0, hints = 0;
    for (const auto& e : handler.events.values()) {
      disconnects += e.starts_with("disconnected") ? 1 : 0;
      hints += e.starts_with("hint") ? 1 : 0;
    }
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(hints, 4) << "the first attempt and three retries";
    // The handler is local to this iteration, so the transport has to be gone before the iteration
    // ends.
    runner_.RunSync([&] { transport.reset(); });
  }
}

}  // namespace
}  // namespace base::xmpp
