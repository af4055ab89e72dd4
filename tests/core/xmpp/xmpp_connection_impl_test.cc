/*
 * Drives the XMPP transport against a scripted connection, so that the calls it makes and the
 * callbacks it passes on can be checked without a network. The fixture's Make gives the transport
 * a factory; Connect, run on a looper thread, calls that factory, which leaves the new fake in
 * fake_ and the arguments in calls_. Tests then read the counters in the fake, or call the
 * transport's callbacks themselves and look at what RecordingHandler collected. Each factory call
 * replaces fake_, so a test that needs an earlier connection copies the pointer first.
 */
#include "core/xmpp/xmpp_connection_impl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/net/connection_builder.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

namespace base::xmpp {
namespace {

using base::net::ConnectionErrCode;

// Stands in for the network connection; records what the transport asks.
class FakeConnection : public base::net::Connection {
 public:
  bool IsActive() override { return true; }
  bool Connect() override {
    ++connects;
    return connect_result;
  }
  bool Disconnect() override {
    ++disconnects;
    return true;
  }
  bool TlsHandshake() override {
    ++tls_handshakes;
    return true;
  }
  bool Socks5Handshake() override { return true; }
  // The other two overloads end here, so sent holds the data of every send whichever overload the
  // transport used.
  bool Send(const std::string& data) override {
    sent.push_back(data);
    return send_result;
  }
  // Builds the string from pointer and length, so zero bytes inside the data are kept.
  bool Send(const uint8_t* data, size_t len) override {
    return Send(std::string(reinterpret_cast<const char*>(data), len));
  }
  bool Send(std::shared_ptr<std::vector<uint8_t>> data) override {
    return Send(data->data(), data->size());
  }
  // Counted separately from SetDelegate, so a test can tell that the transport detached itself by
  // this call.
  void ClearDelegate() override {
    ++delegate_clears;
    delegate = nullptr;
  }
  const Statistics& GetStatistics() override { return statistics; }
  void SetDelegate(base::net::ConnectionDelegate* d) override { delegate = d; }

  base::net::ConnectionDelegate* delegate = nullptr;
  Statistics statistics;
  std::vector<std::string> sent;
  bool connect_result = true;
  bool send_result = true;
  int connects = 0, disconnects = 0, tls_handshakes = 0, delegate_clears = 0;
};

class RecordingHandler : public XmppConnection::DataHandler {
 public:
  void HandleReceivedData(XmppConnection*, std::string& data) override { received.push_back(data); }
  void OnConnected(XmppConnection*, const base::net::Connection::Statistics& s) override {
    connected.push_back(s);
  }
  void OnDisconnected(XmppConnection*, XmppErrCode code) override { codes.push_back(code); }
  void OnTlsHandshakeDone() override { ++tls_done; }
  void OnBadConnectionHint(const std::string& host, const std::string& ip, ConnectionErrCode code,
                           int detail) override {
    hints.push_back(host + "|" + ip + "|" + std::to_string(static_cast<int>(code)) + "|" +
                    std::to_string(detail));
  }
  void OnDnsResolved(uint64_t cost, const std::string& ip) override {
    resolutions.push_back(std::to_string(cost) + "|" + ip);
  }

  std::vector<std::string> received, hints, resolutions;
  std::vector<base::net::Connection::Statistics> connected;
  std::vector<XmppErrCode> codes;
  int tls_done = 0;
};

// Never has to build anything: the test only checks that this same pointer reaches the connection
// properties.
class TestBuilder : public base::net::ConnectionBuilder {
 public:
  std::shared_ptr<base::net::NetConnection> CreateConnection(
      std::shared_ptr<base::net::NetConnectionProperties>,
      std::weak_ptr<base::net::NetConnection::Delegate>) override {
    return nullptr;
  }
};

// The arguments of one factory call. The looper is reduced to whether there was one, which is all
// the tests ask.
struct FactoryCall {
  base::net::ConnectionType type;
  base::net::ConnectionDelegate* delegate;
  std::shared_ptr<base::net::NetConnectionProperties> properties;
  bool has_looper;
};

class XmppConnectionTest : public ::testing::Test {
 protected:
  // The factory is stored here and runs only when the transport connects, so calls_ stays empty
  // until then. The fake gets its delegate directly, and connect_result_ is read at that moment,
  // so a test must set it before connecting.
  std::unique_ptr<XmppConnectionImpl> Make(int type,
                                           std::shared_ptr<base::net::ConnectionBuilder> b = {}) {
    return std::make_unique<XmppConnectionImpl>(
        "xmpp.example.org", 5222, &handler_, nullptr, type, std::move(b),
        [this](base::net::ConnectionType t, base::net::ConnectionDelegate* d,
               std::shared_ptr<base::net::NetConnectionProperties> p,
               std::shared_ptr<base::threading::Looper> l) {
          calls_.push_back({t, d, p, l != nullptr});
          fake_ = std::make_shared<FakeConnection>();
          fake_->delegate = d;
          fake_->connect_result = connect_result_;
          return fake_;
        });
  }
  // Connect on a looper thread, as the channel does.
  int32_t ConnectOnLooper(XmppConnectionImpl& transport) {
    int32_t result = -1;
    runner_.RunSync([&] { result = transport.Connect(); });
    return result;
  }

  hbtest::RunningLooper runner_;
  RecordingHandler handler_;
  std::vector<FactoryCall> calls_;
  std::shared_ptr<FakeConnection> fake_;
  bool connect_result_ = true;
};

TEST(XmppConnectionCodeTest, NetworkCodesMapToXmppCodes) {
  // Three codes have a translation of their own: -203, -103 and -204. The other rows, 0 among
  // them, all come out as kXmppTransportFailed.
  struct Case {
    int network;
    XmppErrCode xmpp;
  } cases[] = {{-203, kXmppConnectTimeout},  {-103, kXmppDnsTimeout},
               {-204, kXmppTransport204},    {-101, kXmppTransportFailed},
               {-301, kXmppTransportFailed}, {0, kXmppTransportFailed},
               {-298, kXmppTransportFailed}};
  for (const auto& c : cases) {
    EXPECT_EQ(XmppConnectionImpl::TranslateErrorCode(static_cast<ConnectionErrCode>(c.network)),
              c.xmpp)
        << c.network;
  }
}

TEST_F(XmppConnectionTest, FactoryGetsTheTypeCappedAndTheSettingsKeepIt) {
  auto builder = std::make_shared<TestBuilder>();
  struct Case {
    // The factory's type argument is capped at 5 while the properties keep the requested one: 7 is
    // handed over as 5, yet properties->type still reads 7. Values up to 5 pass unchanged.
    int type, handed;
  } cases[] = {{7, 5}, {1, 1}, {3, 3}, {5, 5}, {0, 0}};
  for (const auto& c : cases) {
    calls_.clear();
    auto transport = Make(c.type, builder);
    ASSERT_EQ(ConnectOnLooper(*transport), 0);
    ASSERT_EQ(calls_.size(), 1u);
    const auto& call = calls_[0];
    EXPECT_EQ(static_cast<int>(call.type), c.handed) << c.type;
    EXPECT_EQ(static_cast<int>(call.properties->type), c.type);
    EXPECT_EQ(call.properties->host, "xmpp.example.org");
    EXPECT_EQ(call.properties->port, 5222);
    EXPECT_FALSE(call.properties->auto_tls_handshake);
    EXPECT_EQ(call.properties->connection_builder, builder);
    EXPECT_EQ(call.properties->max_retry_times, 3);
    EXPECT_EQ(call.delegate, transport.get());
    EXPECT_TRUE(call.has_looper);
    EXPECT_EQ(fake_->connects, 1);
    // Destroys the transport on the looper thread before the next row connects a new one.
    runner_.RunSync([&] { transport.reset(); });
  }
}

TEST_F(XmppConnectionTest, RefusedStartsAnswer201) {
  auto transport = Make(3);
  // The looper is checked before the factory is called, which is why calls_ is still empty
  // afterwards.
  EXPECT_EQ(transport->Connect(), kXmppConnectRefused) << "no looper on the test thread";
  EXPECT_TRUE(calls_.empty());
  // The factory now delivers a connection, but its own Connect returns false. The transport
  // answers with the same code as for a missing looper.
  connect_result_ = false;
  EXPECT_EQ(ConnectOnLooper(*transport), kXmppConnectRefused);
  // The third way to be refused: the factory returns no connection at all.
  auto no_client = std::make_unique<XmppConnectionImpl>("h", 1, &handler_, nullptr, 3, nullptr,
                                                        [](auto...) { return nullptr; });
  EXPECT_EQ(ConnectOnLooper(*no_client), kXmppConnectRefused);
  runner_.RunSync([&] { transport.reset(); });
}

TEST_F(XmppConnectionTest, SendsAreCountedOpenOrClosed) {
  hbtest::FakeClock clock(5000000);
  auto transport = Make(3);
  // There is no connection yet, so the send fails, but its 5 bytes and its time are recorded all
  // the same.
  EXPECT_FALSE(transport->Send("12345"));
  EXPECT_EQ(transport->total_to_send_bytes(), 5u);
  EXPECT_EQ(transport->last_to_send_timestamp(), 5000000u);
  ASSERT_EQ(ConnectOnLooper(*transport), 0);
  auto fake = fake_;
  EXPECT_TRUE(transport->Send("abc"));
  EXPECT_EQ(fake->sent, std::vector<std::string>{"abc"});
  transport->Close();
  clock.AdvanceMsec(7);
  EXPECT_FALSE(transport->Send("zz"));
  // 5 bytes before Connect, 3 while open and 2 after Close make 10, although only "abc" reached
  // the connection.
  EXPECT_EQ(transport->total_to_send_bytes(), 10u);
  EXPECT_EQ(transport->last_to_send_timestamp(), 5000007u);
  EXPECT_EQ(fake->sent.size(), 1u);
}

TEST_F(XmppConnectionTest, LateSendWarningAfterMoreThanTenSeconds) {
  hbtest::FakeClock clock(1000000);
  hbtest::LogCapture capture;
  auto transport = Make(3);
  ASSERT_EQ(ConnectOnLooper(*transport), 0);
  transport->Send("abcd");
  // The clock now stands exactly 10000 ms after the send, which is still within the limit. One
  // more millisecond makes 10001 and brings the warning.
  clock.AdvanceMsec(10000);
  transport->OnDataSent(fake_.get(), 4);
  EXPECT_FALSE(capture.Contains(4, "last_to_send_timestamp:"));
  clock.AdvanceMsec(1);
  transport->OnDataSent(fake_.get(), 2);
  // The sent total is simply the sum of the reported amounts, 4 + 2 = 6. It is not held down to
  // the 4 bytes that were asked to be sent.
  EXPECT_TRUE(capture.Contains(4,
                               "now:1010001 last_to_send_timestamp:1000000 timeout:10001 "
                               "total_to_send_bytes:4 total_sent_bytes:6"));
  EXPECT_EQ(transport->total_sent_bytes(), 6u);
  runner_.RunSync([&] { transport.reset(); });
}

TEST_F(XmppConnectionTest, CallbacksReachTheHandlerUnchanged) {
  auto transport = Make(3);
  ASSERT_EQ(ConnectOnLooper(*transport), 0);
  // Set after Connect but before OnConnected, so the values the handler receives must be read from
  // the connection when the callback comes.
  fake_->statistics.dns_cost_time = 12;
  fake_->statistics.connect_cost_time = 34;
  fake_->statistics.ip = "127.0.0.1";
  transport->OnDnsResolved(12, "127.0.0.1");
  transport->OnConnected(fake_.get());
  // The zero byte in the middle shows that the data is passed on by length: all 5 bytes must
  // arrive, not just the 2 before the zero.
  unsigned char bytes[] = {'<', 'a', 0, '/', '>'};
  transport->OnDataReceived(fake_.get(), bytes, sizeof(bytes));
  transport->OnTlsHandshakeDone(fake_.get());
  transport->OnBadConnectionHint("h", "1.2.3.4", ConnectionErrCode::ConnectFailed, -26);
  transport->OnDisconnected(fake_.get(), ConnectionErrCode::DnsTimeout);
  EXPECT_EQ(handler_.resolutions, std::vector<std::string>{"12|127.0.0.1"});
  ASSERT_EQ(handler_.connected.size(), 1u);
  EXPECT_EQ(handler_.connected[0].dns_cost_time, 12u);
  EXPECT_EQ(handler_.connected[0].connect_cost_time, 34u);
  EXPECT_EQ(handler_.connected[0].ip, "127.0.0.1");
  EXPECT_EQ(handler_.received, std::vector<std::string>{std::string("<a\0/>", 5)});
  EXPECT_EQ(handler_.tls_done, 1);
  EXPECT_EQ(handler_.hints, std::vector<std::string>{"h|1.2.3.4|-298|-26"});
  // The one value that does change on the way: the network code is translated to its XMPP
  // counterpart.
  EXPECT_EQ(handler_.codes, std::vector<XmppErrCode>{kXmppDnsTimeout});
  runner_.RunSync([&] { transport.reset(); });
}

TEST_F(XmppConnectionTest, AfterCloseNothingOfTheOldConnectionArrives) {
  auto transport = Make(3);
  ASSERT_EQ(ConnectOnLooper(*transport), 0);
  // Copied because the later connects in this test replace fake_.
  auto old = fake_;
  transport->Close();
  // Close has to detach the delegate as well as disconnect; otherwise the connection would keep a
  // pointer to a transport that may be destroyed.
  EXPECT_EQ(old->delegate_clears, 1);
  EXPECT_EQ(old->disconnects, 1);
  EXPECT_EQ(old->delegate, nullptr);
  // A holder that kept the old connection alive reports anyway.
  unsigned char byte = 'x';
  transport->OnConnected(old.get());
  transport->OnDataReceived(old.get(), &byte, 1);
  transport->OnTlsHandshakeDone(old.get());
  transport->OnDisconnected(old.get(), ConnectionErrCode::Ok);
  // This callback and the next carry no connection to compare, so the transport can only drop them
  // because it has no current connection.
  transport->OnDnsResolved(1, "ip");
  transport->OnBadConnectionHint("h", "ip", ConnectionErrCode::ConnectFailed, 0);
  EXPECT_TRUE(handler_.connected.empty());
  EXPECT_TRUE(handler_.received.empty());
  EXPECT_EQ(handler_.tls_done, 0);
  EXPECT_TRUE(handler_.codes.empty());
  EXPECT_TRUE(handler_.resolutions.empty());
  EXPECT_TRUE(handler_.hints.empty());
  EXPECT_FALSE(transport->StartTls());
  transport->Close();  // a second Close does nothing

  // A new Connect detaches the connection it replaces too, and so does the
  // destructor.
  ASSERT_EQ(ConnectOnLooper(*transport), 0);
  auto second = fake_;
  // Connects again without a Close in between, so the transport itself has to let go of the
  // connection it still holds.
  ASSERT_EQ(ConnectOnLooper(*transport), 0);
  EXPECT_EQ(second->delegate_clears, 1);
  // A live connection exists this time, so the report is ignored because it comes from a different
  // connection than the current one.
  transport->OnConnected(second.get());
  EXPECT_TRUE(handler_.connected.empty());
  auto third = fake_;
  // No Close comes first: the destructor alone must both detach and disconnect.
  runner_.RunSync([&] { transport.reset(); });
  EXPECT_EQ(third->delegate_clears, 1);
  EXPECT_EQ(third->disconnects, 1);
}

TEST_F(XmppConnectionTest, StartTlsOnlyWhereTheConnectionCanStartIt) {
  auto plain = Make(1);
  ASSERT_EQ(ConnectOnLooper(*plain), 0);
  // The fake would accept a handshake, so the refusal comes from the transport, and the zero count
  // below shows the connection was never asked.
  EXPECT_FALSE(plain->StartTls());
  EXPECT_EQ(fake_->tls_handshakes, 0);
  auto tls = Make(3);
  EXPECT_FALSE(tls->StartTls()) << "before Connect";
  // From here on fake_ is the connection of the second transport, so the count of 1 below belongs
  // to it alone.
  ASSERT_EQ(ConnectOnLooper(*tls), 0);
  EXPECT_TRUE(tls->StartTls());
  EXPECT_EQ(fake_->tls_handshakes, 1);
  runner_.RunSync([&] {
    plain.reset();
    tls.reset();
  });
}

}  // namespace
}  // namespace base::xmpp
