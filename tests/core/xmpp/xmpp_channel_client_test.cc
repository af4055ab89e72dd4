// The client channel against scripted XMPP servers on loopback: logins of a
// plain (Tcp) channel, compression, the ways a login fails, reconnects, the
// interceptor and the channel's safe forms. Every channel lives on a looper
// thread, as a host drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/include/promise.h"
#include "common/utils/crypto_util.h"
#include "core/analyser/analytics.h"
#include "core/threading/looper_thread.h"
#include "core/xmpp/xmpp_channel_client_impl.h"
#include "core/xmpp/xmpp_watchdog_internal.h"
#include "tests/core/net/connection_test_support.h"
#include "tests/core/threading/running_looper.h"
#include "tests/core/xmpp/xmpp_scripted_server.h"
#include "tests/core/xmpp/xmpp_test_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/peer_process.h"
#include "tests/support/prosody_server.h"
#include "tests/support/wait.h"

namespace base::xmpp {
namespace {

using hbtest::ServerScript;
using namespace hbtest::xmpp;

// The password serves twice: tests log in with it, and they search the captured log for it, raw
// and inside the Base64 form of the PLAIN response.
constexpr char kPassword[] = "s3cret-Pa55";
// A value for the constructor's type argument. Other tests pass 3 for a channel that demands TLS
// and 7 for a type that has no transport.
constexpr int kTcp = 1;

// Callbacks arrive on the looper thread and fill the recorders, while the test thread waits on
// those recorders. The delegate must outlive the channel, which holds a plain pointer to it.
class RecordingDelegate : public XmppChannelClient::Delegate {
 public:
  void OnStateChanged(XmppState state) override {
    // The state is recorded before the hook runs, so a waiting test thread can wake while the hook
    // is still at work. A test that depends on the hook's effects goes through the looper first,
    // which queues it behind this callback.
    states.Add(static_cast<int>(state));
    if (on_state) on_state(state);
  }
  // The stanza is turned into text at once, so a later change to the shared object cannot alter
  // what was recorded.
  void OnStanzaReceived(std::shared_ptr<Stanza> stanza) override { stanzas.Add(stanza->ToXml()); }

  // A wait without a match gives an empty optional and so false, which the caller's ASSERT turns
  // into a failed test.
  bool WaitForState(XmppState state) {
    return states.WaitFor([&](int s) { return s == static_cast<int>(state); }).has_value();
  }
  // Counts over a copy of the recorded values: for {-1, 1}, asking for Disconnected (-1) gives 1.
  // Tests use it to show that one failed login is reported once.
  int Count(XmppState state) const {
    int n = 0;
    for (int s : states.values()) n += s == static_cast<int>(state) ? 1 : 0;
    return n;
  }

  hbtest::Recorder<int> states;
  hbtest::Recorder<std::string> stanzas;
  // Optional hook, called on the thread that delivers the state. Set it before Connect, so that
  // the looper thread does not read it while the test thread is still assigning it.
  std::function<void(XmppState)> on_state;
};

// The test body runs on the gtest thread and the channel on the runner's looper, so the helpers
// here carry each call across and wait for it. Tests should use them rather than touch the channel
// directly, unless they already run on the looper.
class XmppChannelTest : public ::testing::Test {
 protected:
  // The channel is destroyed on the looper thread that used it, while the delegate and the runner
  // are still alive. The watchdog settings are shared by the whole process, so a shortened
  // time-out would otherwise carry over into the next test.
  void TearDown() override {
    runner_.RunSync([&] { channel_.reset(); });
    internal::ResetWatchDogSettings();
  }

  void Make(int port, int type = kTcp,
            std::unique_ptr<XmppStanzaInterceptor> interceptor = nullptr) {
    runner_.RunSync([&] {
      // The fifth and seventh arguments are the DNS resolver and the connection builder; null
      // leaves the channel with its own. Capturing the parameters by reference works because
      // RunSync returns after the lambda has run.
      channel_ = std::make_unique<XmppChannelClientImpl>(
          "127.0.0.1", port, &delegate_, std::move(interceptor), nullptr, type, nullptr);
    });
  }
  // The result says whether the attempt was accepted, not whether the login succeeded: a wrong
  // password still gives true here. The outcome arrives later through the delegate.
  bool Connect(const std::string& password = kPassword) {
    bool connected = false;
    runner_.RunSync([&] { connected = channel_->Connect("alice@localhost/desk", password); });
    return connected;
  }
  template <typename F>
  auto On(F&& f) {
    // The result is created on the test thread and assigned on the looper, so its type needs a
    // default value and assignment. A pointer result, such as GetRemoteIp's, is copied as a
    // pointer and still refers to the channel's own text.
    decltype(f()) result{};
    runner_.RunSync([&] { result = f(); });
    return result;
  }
  // Every task due within `ms` has had its turn once this returns.
  void Settle(int64_t ms) {
    hbtest::Gate gate;
    // An id of 0 counts as a refused post. An ASSERT in a helper returns from the helper alone, so
    // after a failure here the calling test carries on.
    ASSERT_NE(runner_.looper()->PostRunnable([&] { gate.Open(); }, ms), 0u);
    ASSERT_TRUE(gate.Wait());
  }
  XmppErrCode LastError() {
    return On([&] { return channel_->GetLastErrorCode(); });
  }
  // For "bob@localhost" and "hello" the stanza goes out as <message
  // to='bob@localhost'><body>hello</body></message>, the text the login test looks for on the
  // server's side.
  std::shared_ptr<Stanza> Message(const std::string& to, const std::string& body) {
    auto message = std::make_shared<Stanza>("message", "");
    message->SetTo(to);
    message->AddNewChild("body", body);
    return message;
  }

  // The order matters: members are destroyed from last to first, so the looper outlives both the
  // delegate and the channel.
  hbtest::RunningLooper runner_;
  RecordingDelegate delegate_;
  std::unique_ptr<XmppChannelClientImpl> channel_;
};

TEST_F(XmppChannelTest, ANewChannelIsEmpty) {
  // Port 1 is not dialled, because nothing in this test calls Connect.
  Make(1);
  EXPECT_EQ(On([&] { return channel_->GetState(); }), XmppState::Disconnected);
  EXPECT_EQ(LastError(), kXmppOk);
  EXPECT_EQ(On([&] { return channel_->GetLastErrorMessage(); }), "");
  EXPECT_EQ(On([&] { return channel_->GetJabberId().Full(); }), "");
  EXPECT_TRUE(On([&] { return channel_->GetBindResult().empty(); }));
  // EXPECT_STREQ treats a null pointer and an empty string as different, so this also requires a
  // real, empty string before the first connection.
  EXPECT_STREQ(On([&] { return channel_->GetRemoteIp(); }), "");
  EXPECT_EQ(On([&] { return channel_->GetStatistics().authorize_cost_time; }), 0u);
  // With nothing to end, Disconnect answers false and reports no state, which the empty recorder
  // below confirms.
  EXPECT_FALSE(On([&] { return channel_->Disconnect(); }));
  EXPECT_FALSE(On([&] { return channel_->SendStanza(Message("a@b", "x")); }));
  EXPECT_TRUE(delegate_.states.empty());
}

TEST_F(XmppChannelTest, PlainLoginExchangesStanzas) {
  hbtest::LogCapture capture;
  // The session's answer comes late: the login lasts at least that long.
  constexpr std::chrono::milliseconds kSessionDelay(100);
  ServerScript script;
  // UpToBind leaves the script at the point where the answer to the bind request is due, so the
  // test supplies that answer and controls the rest of the login itself.
  UpToBind(script)
      .Send(kBound)
      .ReadUntil(kIqEnd)
      .Wait(kSessionDelay)
      .Send(kSessionDone)
      .ReadUntil("</message>")
      .Send("<message from='bob@localhost'><body>hi alice</body></message>");
  hbtest::LoopbackServer server(script);
  Make(server.port());
  // The clock starts before Connect and is read again after Connected has been seen. The span
  // encloses the whole login, which makes it an upper bound for the channel's own figure.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Connect());
  EXPECT_FALSE(Connect()) << "a second Connect is refused";
  // The first argument of Contains is the log level, the second the text to find.
  EXPECT_TRUE(capture.Contains(1, "Already connected!"));
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Connected));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // Comparing the whole vector, rather than waiting for one value, also catches an extra or
  // repeated state.
  EXPECT_EQ(delegate_.states.values(), std::vector<int>{1}) << "Connected once, never Connecting";
  EXPECT_EQ(On([&] { return channel_->GetJabberId().Full(); }), kBoundJid);
  EXPECT_EQ(On([&] { return channel_->GetBindResult().at("jid"); }), kBoundJid);
  EXPECT_STREQ(On([&] { return channel_->GetRemoteIp(); }), "127.0.0.1");
  // From the transport's connection to the login's end: within the test's
  // own wait, and no shorter than the server's delay.
  uint64_t cost = On([&] { return channel_->GetStatistics().authorize_cost_time; });
  // The server holds its session answer for 100 ms, so a smaller cost would mean that the watch
  // started late or stopped before the login was over.
  EXPECT_GE(cost, static_cast<uint64_t>(kSessionDelay.count()));
  EXPECT_LE(cost, static_cast<uint64_t>(waited.count()));
  EXPECT_TRUE(capture.Contains(5, "AuthorizeWatch stop after:" + std::to_string(cost) + "ms"));
  EXPECT_TRUE(capture.Contains(3, "login goes on without TLS"));

  // The script answers only after it has read </message>. Once the reply reaches the delegate, the
  // server is known to hold the sent message, and Received(0) can be read without another wait.
  EXPECT_TRUE(On([&] { return channel_->SendStanza(Message("bob@localhost", "hello")); }));
  auto received = delegate_.stanzas.WaitFor([](const std::string&) { return true; });
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(*received, "<message from='bob@localhost'><body>hi alice</body></message>");
  std::string sent = server.Received(0);
  // Each header opens with <?xml ... ?>, which has two question marks. The stream is opened once
  // at the start and again after SASL, so 2 x 2 = 4; neither Base64 nor the message adds one.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '?'), 4) << "two headers, two '?' each";
  EXPECT_NE(sent.find("<message to='bob@localhost'><body>hello</body></message>"),
            std::string::npos);
  // Off the channel's thread a send is refused.
  EXPECT_FALSE(channel_->SendStanza(Message("bob@localhost", "x")));
  // Nothing of the credentials in the log, at the default level 7.
  std::string plain = std::string("\0alice\0", 7) + kPassword;
  // A PLAIN response is NUL, user, NUL, password. The length 7 (1 + 5 + 1) is given because a
  // string built from the bare literal would end at its first NUL. Both the password and the
  // encoded response are searched for, since the encoded one reveals the password just as well.
  for (const auto& entry : capture.Entries()) {
    EXPECT_EQ(entry.message.find(kPassword), std::string::npos) << entry.message;
    EXPECT_EQ(entry.message.find(util::crypto::Encode64(plain)), std::string::npos);
  }
  // The SASL chunk appears in the traffic log under this label. Finding it shows that the step was
  // logged, so the search above did not pass merely for want of an entry.
  EXPECT_TRUE(capture.Contains(6, "[auth.sals]"));
}

// The server agrees to STARTTLS, but a channel of type Tcp has no TLS to switch to. The login must
// end with 300 and one Disconnected rather than continue in the clear.
TEST_F(XmppChannelTest, APlainChannelOfferedStartTlsFailsAt300AtOnce) {
  ServerScript script;
  script.ReadUntil(kClientHeaderEnd)
      .Send(kServerHeader + Features(kStartTls))
      .ReadUntil("xmpp-tls'/>")
      .Send("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
  hbtest::LoopbackServer server(script);
  Make(server.port());
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Disconnected));
  EXPECT_EQ(LastError(), kXmppTlsFailed);
  EXPECT_EQ(delegate_.Count(XmppState::Disconnected), 1);
}

// A channel of type 3 must not fall back to a login in the clear when the server offers PLAIN
// without STARTTLS. The check is on the bytes the server received: no <auth, and nothing after the
// stream header.
TEST_F(XmppChannelTest, ATlsChannelOfferedNoStartTlsSendsNothingAfterTheHeader) {
  ServerScript script;
  script.ReadUntil(kClientHeaderEnd).Send(kServerHeader + Features(kPlainMechanisms));
  hbtest::LoopbackServer server(script);
  // A scripted peer that never speaks TLS: the login ends before anything
  // follows the header.
  Make(server.port(), 3);
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Disconnected));
  EXPECT_EQ(LastError(), kXmppTlsFailed);
  std::string sent = server.Received(0);
  EXPECT_EQ(sent.find("<auth"), std::string::npos);
  EXPECT_TRUE(sent.ends_with(kClientHeaderEnd));
}

TEST_F(XmppChannelTest, StreamErrorAfterTheFeaturesGivesItsCode) {
  ServerScript script;
  // Waiting for the end of the auth element places the error inside the SASL step, after the
  // features have been handled. The condition element inside stream:error selects the code, here
  // policy-violation and 115.
  script.ReadUntil(kClientHeaderEnd)
      .Send(kServerHeader + Features(kPlainMechanisms))
      .ReadUntil(kAuthEnd)
      .Send(
          "<stream:error><policy-violation "
          "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>");
  hbtest::LoopbackServer server(script);
  Make(server.port());
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Disconnected));
  EXPECT_EQ(LastError(), static_cast<XmppErrCode>(115));
}

TEST_F(XmppChannelTest, ARfcBindErrorEndsTheLoginAt342) {
  ServerScript script;
  // An iq error answers the request whose id it repeats, so the channel must match it to its bind
  // step. It ends the login with 342 instead of waiting for a result until the time-out.
  UpToBind(script).Send(
      "<iq type='error' id='xmpp-internal-bind-resource-id'><error type='cancel'>"
      "<conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
  hbtest::LoopbackServer server(script);
  Make(server.port());
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Disconnected));
  EXPECT_EQ(LastError(), static_cast<XmppErrCode>(342));
}

TEST_F(XmppChannelTest, AByteByByteLoginLogsIn) {
  ServerScript script;
  // Returns a script step that owns a copy of the text, because the step runs later on the
  // server's side, after the loop that built the script has moved on.
  auto bytewise = [](const std::string& text) {
    return [text](hbtest::ServerConnection& c) {
      for (char ch : text) {
        // A failed send means the client has gone, so the rest of the answer is given up.
        if (!c.SendAll(std::string(1, ch))) return;
      }
    };
  };
  // The ordinary login is replayed with each answer cut into single-byte sends. TCP may still join
  // some of them, but the channel has to cope with tags, attributes and names that break off
  // anywhere.
  for (const Exchange& exchange : PlainLoginExchanges()) {
    script.ReadUntil(exchange.until).Run(bytewise(exchange.answer));
  }
  hbtest::LoopbackServer server(script);
  Make(server.port());
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Connected));
  EXPECT_EQ(On([&] { return channel_->GetJabberId().Full(); }), kBoundJid);
}

// The first connection gets malformed XML after its header; every later one
// logs in.
ServerScript MalformedThenLogin(size_t connection_index) {
  ServerScript script;
  if (connection_index == 0) {
    // The closing tag does not match the open stream:features element, so the XML is not well
    // formed and no parser can complete the features.
    script.ReadUntil(kClientHeaderEnd).Send(kServerHeader + "<stream:features></oops>");
  } else {
    PlainLogin(script);
  }
  return script;
}

TEST_F(XmppChannelTest, MalformedXmlEndsWith113AndTheNextConnectLogsIn) {
  hbtest::LoopbackServer server(MalformedThenLogin);
  Make(server.port());
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Disconnected));
  EXPECT_EQ(LastError(), kXmppStreamInvalidXml);
  // The same channel object is used again. Nothing of the broken document may remain in its
  // parser, or the second login would fail on a good stream; the recorded states must be exactly
  // -1, then 1.
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Connected));
  EXPECT_EQ(delegate_.states.values(), (std::vector<int>{-1, 1}));
}

TEST_F(XmppChannelTest, SilenceEndsTheLoginAt206) {
  internal::WatchDogSettings settings;
  // The login time-out is cut to 300 ms before the channel is made, so the test does not sit
  // through the normal one. TearDown restores the settings.
  settings.authorize_timeout_ms = 300;
  ASSERT_TRUE(internal::SetWatchDogSettings(settings));
  ServerScript script;
  // Hold keeps the connection open without an answer. Were the server to close it, the login could
  // end for that reason instead of through the timer.
  script.ReadUntil(kClientHeaderEnd).Hold();
  hbtest::LoopbackServer server(script);
  Make(server.port());
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Disconnected));
  EXPECT_EQ(LastError(), kXmppLoginTimeout);
  server.Release();
}

TEST_F(XmppChannelTest, DisconnectDuringTheLoginLeavesNoTimer) {
  internal::WatchDogSettings settings;
  settings.authorize_timeout_ms = 300;
  ASSERT_TRUE(internal::SetWatchDogSettings(settings));
  ServerScript script;
  script.ReadUntil(kClientHeaderEnd).Hold();
  hbtest::LoopbackServer server(script);
  Make(server.port());
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(server.WaitForReceived(0, 10));
  // The first wait sees only that some bytes came. This one waits for the complete header, so
  // Disconnect falls in the middle of a login that has really begun.
  ASSERT_TRUE(hbtest::WaitUntil(
      [&] { return server.Received(0).find(kClientHeaderEnd) != std::string::npos; }));
  EXPECT_TRUE(On([&] { return channel_->Disconnect(); }));
  // Twice the 300 ms time-out. A timer left running would have fired by now and shown itself as
  // code 206 or as a second Disconnected.
  Settle(600);
  EXPECT_EQ(LastError(), kXmppHostDisconnect);
  EXPECT_EQ(delegate_.states.values(), std::vector<int>{-1});
  server.Release();
}

// Both calls are made from inside the channel's own callback, so the channel must already be in a
// consistent state when it reports one, and must not go back to the delegate after the callback
// has cleared it.
TEST_F(XmppChannelTest, ReconnectInsideOnStateChangedAndClearDelegateThere) {
  hbtest::LoopbackServer server(MalformedThenLogin);
  Make(server.port());
  int reconnects = 0;
  // The hook already runs on the looper thread, so it calls the channel directly. The counter
  // moves only on a Disconnected: the first finds 0 and reconnects, and a later one would not,
  // which rules out an endless loop.
  delegate_.on_state = [&](XmppState state) {
    if (state == XmppState::Disconnected && reconnects++ == 0) {
      EXPECT_TRUE(channel_->Connect("alice@localhost/desk", kPassword));
    } else if (state == XmppState::Connected) {
      channel_->ClearDelegate();
    }
  };
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Connected));
  // Disconnect still works and returns true without a delegate. The -1 it would have reported is
  // absent from the recorded states, which stay {-1, 1}.
  EXPECT_TRUE(On([&] { return channel_->Disconnect(); }));
  Settle(50);
  EXPECT_EQ(delegate_.states.values(), (std::vector<int>{-1, 1})) << "nothing after ClearDelegate";
  EXPECT_EQ(server.accepted(), 2u);
}

TEST_F(XmppChannelTest, TypesWithoutATransportEndWith200AfterTheRetries) {
  // Type 7 has no transport to create, so every attempt fails. The retries stay inside the
  // connection client: the delegate hears of one Disconnected, after the last of them.
  Make(hbtest::PeerProcess::PickFreePort(), 7);
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Disconnected));
  EXPECT_EQ(LastError(), kXmppTransportFailed);
  EXPECT_EQ(delegate_.Count(XmppState::Disconnected), 1);
}

// A transport whose connect attempt times out at once.
class TimingOutConnection : public hbtest::FakeNetConnection {
 public:
  using FakeNetConnection::FakeNetConnection;
  void Connect(const std::string& ip, void* address) override {
    FakeNetConnection::Connect(ip, address);
    // The failure is posted instead of delivered from within Connect, so Connect has returned
    // before the callback comes, as with a real network. The task holds a weak reference and not
    // the connection itself, so it does nothing if the delegate is gone by then.
    std::weak_ptr<base::net::NetConnection::Delegate> delegate = this->delegate();
    base::threading::LooperThread::CurrentLooper()->PostRunnable(
        [delegate] {
          if (auto d = delegate.lock()) {
            d->OnDisconnected(base::net::ConnectionErrCode::ConnectTimeout, base::net::kNoUvDetail);
          }
        },
        0);
  }
};

class TimingOutBuilder : public base::net::ConnectionBuilder {
 public:
  // The properties are ignored, since the fake connection fails without dialling anything. A retry
  // that asks for a new connection gets another one that fails the same way.
  std::shared_ptr<base::net::NetConnection> CreateConnection(
      std::shared_ptr<base::net::NetConnectionProperties>,
      std::weak_ptr<base::net::NetConnection::Delegate> delegate) override {
    return std::make_shared<TimingOutConnection>(std::move(delegate));
  }
};

// Each ends the connection after the connection client's retries (three, a
// second apart, as it ships).
TEST_F(XmppChannelTest, AResolverAndABuilderThatFailAtOnceGive205And204) {
  using Mode = hbtest::ScriptedResolver::Mode;
  // A null resolver or builder leaves the channel with its own. The first case needs a host name,
  // so that the scripted resolver is consulted; the second gives an address, so the failure comes
  // from the connection.
  struct Case {
    const char* name;
    std::string host;
    std::shared_ptr<base::net::DnsResolver> resolver;
    std::shared_ptr<base::net::ConnectionBuilder> builder;
    XmppErrCode code;
  } cases[] = {
      {"dns time-out", "xmpp.example.test",
       std::make_shared<hbtest::ScriptedResolver>(Mode::kFail, -103), nullptr, kXmppDnsTimeout},
      {"connect time-out", "127.0.0.1", nullptr, std::make_shared<TimingOutBuilder>(),
       kXmppConnectTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The delegate is declared before the channel and so outlives it. A fresh pair for each case
    // keeps the states and the last error of one case out of the next.
    RecordingDelegate delegate;
    std::unique_ptr<XmppChannelClientImpl> channel;
    runner_.RunSync([&] {
      channel = std::make_unique<XmppChannelClientImpl>(c.host, 5222, &delegate, nullptr,
                                                        c.resolver, kTcp, c.builder);
      // EXPECT rather than ASSERT, because inside a lambda an ASSERT would leave only the lambda
      // and not the test.
      EXPECT_TRUE(channel->Connect("alice@localhost/desk", kPassword));
    });
    ASSERT_TRUE(delegate.WaitForState(XmppState::Disconnected));
    XmppErrCode code = kXmppOk;
    // The code is read and the channel destroyed in one looper task, so the channel ends on the
    // thread it lived on and before the local delegate does.
    runner_.RunSync([&] {
      code = channel->GetLastErrorCode();
      channel.reset();
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(delegate.states.values(), std::vector<int>{-1});
  }
}

TEST_F(XmppChannelTest, CompressedStreamBothWays) {
  hbtest::LogCapture capture;
  // The header is written by the server's script and read by the test thread, so both sides take
  // this lock.
  std::mutex mutex;
  std::string inflated_header;
  ServerScript script;
  script.ReadUntil(kClientHeaderEnd)
      .Send(kServerHeader + Features(kZlib + kPlainMechanisms))
      .ReadUntil("</compress>")
      .Send(kCompressed)
      .Run([&](hbtest::ServerConnection& c) {
        // From here on the peer deflates what it sends and inflates what it reads. It starts right
        // after the compressed answer, because the client's next bytes are already compressed.
        CompressedPeer peer(c);
        // The client's next header is the first compressed data it sends.
        if (!peer.ReadUntil(kClientHeaderEnd)) return;
        {
          std::lock_guard<std::mutex> lock(mutex);
          inflated_header = peer.plain();
        }
        if (!peer.Send(kServerHeader + Features(kPlainMechanisms))) return;
        // Once the client has answered, a chunk that is no zlib at all.
        if (!peer.ReadUntil(kAuthEnd)) return;
        // Sent on the raw connection, past the peer's compressor, so the client receives bytes
        // that do not continue the zlib stream. The features before it were read correctly, so the
        // failure belongs to this chunk and not to the switch to compression.
        c.SendAll("not zlib at all, surely");
      });
  hbtest::LoopbackServer server(script);
  Make(server.port());
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Disconnected));
  EXPECT_EQ(LastError(), kXmppCompressionFailed);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(inflated_header.starts_with("<?xml version='1.0' ?><stream:stream to='localhost'"));
  }
  // The traffic log shows plain text both ways.
  EXPECT_TRUE(capture.Contains(6, "-------------- Xmpp Send --------------\n<?xml"));
  EXPECT_TRUE(
      capture.Contains(6, "============= On Xmpp Received ===============\n" + kServerHeader));
  EXPECT_TRUE(capture.Contains(2, "Decompress server data failed:"));
}

TEST_F(XmppChannelTest, ACompressedChunkInflatingPastTheCapEndsWith253) {
  hbtest::LogCapture capture;
  ServerScript script;
  // 64 MiB of blanks deflate to about 64 KiB: whatever reads the transport
  // splits that into, one of them inflates past the 4 MiB cap.
  CompressedLogin(script, [](CompressedPeer& peer) { peer.Send(std::string(64 << 20, ' ')); });
  hbtest::LoopbackServer server(script);
  Make(server.port());
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Disconnected));
  // The login completes before the blanks are sent, so Connected comes first and the failure ends
  // a live stream.
  EXPECT_EQ(delegate_.states.values(), (std::vector<int>{1, -1}));
  EXPECT_EQ(LastError(), kXmppCompressionFailed);
  EXPECT_TRUE(capture.Contains(2, "Decompress server data failed:"));
}

// An interceptor whose futures are resolved at once, or held by the test.
class TestInterceptor : public XmppStanzaInterceptor {
 public:
  using StanzaFuture = base::future::FutureBase<std::shared_ptr<Stanza>>;

  base::future::FutureBase<std::string> InterceptOutgoingAuthData(
      const std::string& data, const std::string& stage) override {
    // The promise is resolved before its future is handed out, so the channel receives a future
    // that is already complete and can go on in the same call. Auth data passes unchanged, or the
    // scripted login would not work.
    base::future::PromiseBase<std::string> promise;
    promise.SetValue(data, 0);
    return promise.GetFuture();
  }
  StanzaFuture InterceptIncomingAuthStanza(std::shared_ptr<Stanza> stanza) override {
    return Pass(std::move(stanza));
  }
  StanzaFuture InterceptOutgoingStanza(std::shared_ptr<Stanza> stanza) override {
    // Only messages get a new id. An iq keeps its own, since that is how its answer is matched to
    // it.
    if (stanza->Name() == "message") stanza->SetId("rewritten");
    return Pass(std::move(stanza));
  }
  StanzaFuture InterceptIncomingStanza(std::shared_ptr<Stanza> stanza) override {
    // When holding, the promise and its stanza are stored at the same index of two vectors, and
    // the channel waits on the future. A test completes entry i later by setting held[i] with
    // held_stanzas[i].
    if (hold_incoming) {
      held.emplace_back();
      held_stanzas.push_back(stanza);
      return held.back().GetFuture();
    }
    return Pass(std::move(stanza));
  }

  static StanzaFuture Pass(std::shared_ptr<Stanza> stanza) {
    base::future::PromiseBase<std::shared_ptr<Stanza>> promise;
    promise.SetValue(std::move(stanza), 0);
    return promise.GetFuture();
  }

  // Set before the channel is made; from then on the interceptor's members belong to the looper
  // thread, and tests reach them through On or RunSync.
  bool hold_incoming = false;
  std::vector<base::future::PromiseBase<std::shared_ptr<Stanza>>> held;
  std::vector<std::shared_ptr<Stanza>> held_stanzas;
};

TEST_F(XmppChannelTest, InterceptorsResolvedAtOnceActSynchronously) {
  ServerScript script;
  PlainLogin(script).ReadUntil("</message>").Send("<message><body>one</body></message>");
  hbtest::LoopbackServer server(script);
  auto interceptor = std::make_unique<TestInterceptor>();
  Make(server.port(), kTcp, std::move(interceptor));
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Connected));
  EXPECT_TRUE(On([&] { return channel_->SendStanza(Message("bob@localhost", "hello")); }));
  ASSERT_TRUE(delegate_.stanzas.WaitForCount(1));
  // The id set by the interceptor is in the bytes the server got, so the channel sent the stanza
  // the future returned. The server's reply, awaited above, shows that the message had arrived
  // before this check.
  EXPECT_NE(server.Received(0).find("<message to='bob@localhost' id='rewritten'>"),
            std::string::npos);
}

TEST_F(XmppChannelTest, HeldIncomingStanzasOfADestroyedChannelStaySilent) {
  ServerScript script;
  PlainLogin(script).Send("<message><body>held</body></message>");
  hbtest::LoopbackServer server(script);
  auto owned = std::make_unique<TestInterceptor>();
  // Ownership passes to the channel in Make, and this plain pointer stays valid only as long as
  // the channel does.
  TestInterceptor* interceptor = owned.get();
  interceptor->hold_incoming = true;
  Make(server.port(), kTcp, std::move(owned));
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Connected));
  // The vector grows on the looper thread, so each poll reads its size there.
  ASSERT_TRUE(hbtest::WaitUntil([&] { return On([&] { return interceptor->held.size(); }) > 0; }));
  // Keep the promises past the channel's end; then complete them.
  std::vector<base::future::PromiseBase<std::shared_ptr<Stanza>>> held;
  std::vector<std::shared_ptr<Stanza>> stanzas;
  runner_.RunSync([&] {
    // The promises are taken out first, because destroying the channel destroys the interceptor
    // and everything it still holds.
    held = std::move(interceptor->held);
    stanzas = interceptor->held_stanzas;
    channel_.reset();
  });
  // The futures complete when the channel no longer exists. Its continuations have to notice that
  // and do nothing, neither touching the dead channel nor calling the delegate. The short Settle
  // afterwards gives posted work its turn.
  runner_.RunSync([&] {
    for (size_t i = 0; i < held.size(); ++i) held[i].SetValue(stanzas[i], 0);
  });
  Settle(20);
  EXPECT_TRUE(delegate_.stanzas.empty());
}

// Passes everything through, but fails to compress the SASL step's chunk.
class SaslFailingCompressor : public util::stringhelp::StringCompressor {
 public:
  using StringCompressor::Compress;
  using StringCompressor::Decompress;
  bool Compress(const char* data, uint32_t length, std::string* out) override {
    std::string text(data, length);
    // The refusal leaves the output untouched. Other chunks pass through as plain text, which lets
    // the scripted server, with no compression on its side, follow the login up to the SASL step.
    if (text.find("<auth") != std::string::npos) return false;
    *out = text;
    return true;
  }
  bool Decompress(const char* data, size_t length, std::string* out) override {
    out->assign(data, length);
    return true;
  }
};

TEST_F(XmppChannelTest, ACompressionFailureOnTheSaslChunkLogsNoCredential) {
  hbtest::LogCapture capture;
  ServerScript script;
  PlainLogin(script);
  hbtest::LoopbackServer server(script);
  Make(server.port());
  // Connect and the change of compressor share one looper task, so the looper cannot handle a
  // network event between them, and even the first header goes through the test's compressor.
  runner_.RunSync([&] {
    ASSERT_TRUE(channel_->Connect("alice@localhost/desk", kPassword));
    channel_->SetCompressorForTesting(std::make_unique<SaslFailingCompressor>());
  });
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Disconnected));
  EXPECT_EQ(LastError(), kXmppCompressionFailed);
  // The error names the chunk by its label, not by its content. The content would be the auth
  // element, credentials included.
  EXPECT_TRUE(capture.Contains(2, "Compress client data failed:[auth.sals] "));
  std::string plain = std::string("\0alice\0", 7) + kPassword;
  ASSERT_FALSE(capture.Entries().empty());
  for (const auto& entry : capture.Entries()) {
    EXPECT_EQ(entry.message.find(kPassword), std::string::npos) << entry.message;
    EXPECT_EQ(entry.message.find(util::crypto::Encode64(plain)), std::string::npos);
  }
}

// Holds the login's incoming messages, drops incoming stanzas whose body
// reads "drop" by never completing them, and passes the rest.
class HoldingInterceptor : public TestInterceptor {
 public:
  StanzaFuture InterceptIncomingAuthStanza(std::shared_ptr<Stanza> stanza) override {
    // Features and iq answers must pass, or the login could not finish. Holding a message must not
    // hold up the login steps that follow it.
    if (stanza->Name() != "message") return Pass(std::move(stanza));
    held.emplace_back();
    held_stanzas.push_back(stanza);
    return held.back().GetFuture();
  }
  StanzaFuture InterceptIncomingStanza(std::shared_ptr<Stanza> stanza) override {
    if (stanza->FindChildCData("body") == "drop") {
      // The promise is destroyed on return without a value, so its future cannot deliver the
      // stanza. The channel must let that one go and still handle the next.
      base::future::PromiseBase<std::shared_ptr<Stanza>> never;
      return never.GetFuture();
    }
    return Pass(std::move(stanza));
  }
};

TEST_F(XmppChannelTest, AnAuthInterceptedStanzaCompletingAfterTheLoginReachesTheDelegate) {
  ServerScript script;
  // The early message travels with the bind answer, while the login is still running, so it goes
  // to the auth interceptor and is held. The other two come after the session answer and go to the
  // ordinary one.
  UpToBind(script)
      .Send(kBound + "<message><body>early</body></message>")
      .ReadUntil(kIqEnd)
      .Send(kSessionDone)
      .Send("<message><body>drop</body></message>")
      .Send("<message><body>late</body></message>");
  hbtest::LoopbackServer server(script);
  auto owned = std::make_unique<HoldingInterceptor>();
  HoldingInterceptor* interceptor = owned.get();
  Make(server.port(), kTcp, std::move(owned));
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Connected));
  ASSERT_TRUE(delegate_.stanzas.WaitForCount(1));
  EXPECT_EQ(delegate_.stanzas.values()[0], "<message><body>late</body></message>")
      << "the never-completed one was dropped, the next passed";
  // The login is over by now, so the released stanza has no step to feed and must go to the
  // delegate. It arrives second although the server sent it first: release decides the order here,
  // not arrival.
  runner_.RunSync([&] {
    ASSERT_EQ(interceptor->held.size(), 1u);
    interceptor->held[0].SetValue(interceptor->held_stanzas[0], 0);
  });
  ASSERT_TRUE(delegate_.stanzas.WaitForCount(2));
  EXPECT_EQ(delegate_.stanzas.values()[1], "<message><body>early</body></message>");
}

// prosody from Debian, started by the test on a loopback port with its files
// in a temporary directory. With TLS it requires STARTTLS (the test CA's
// localhost certificate, trusted through SSL_CERT_FILE, verification on) and
// offers PLAIN over it; without, a plain channel's login goes on in the clear.
class ProsodyTest : public XmppChannelTest {
 protected:
  // The test CA has to be named before a channel loads its trusted certificates, and SetUp runs
  // before the test body makes one. The final 1 replaces a value inherited from the environment.
  void SetUp() override { setenv("SSL_CERT_FILE", hbtest::TestCert("ca.pem").c_str(), 1); }
  void TearDown() override {
    // The channel goes first, so stopping the server cannot reach it as a lost connection. The
    // pointer is null if the test did not get as far as creating a server.
    XmppChannelTest::TearDown();
    if (server_) server_->Stop();
  }
  // A TlsTcp channel against the TLS configuration, a Tcp one otherwise.
  void MakeForProsody(bool tls) {
    server_ = std::make_unique<hbtest::ProsodyServer>(hbtest::ProsodyServer::Options{tls, {}});
    // The account is added before the start, and the port is read once the server is up.
    server_->AddAccount("alice", kPassword);
    ASSERT_TRUE(server_->Start());
    Make(server_->port(), tls ? 3 : kTcp);
  }

  std::unique_ptr<hbtest::ProsodyServer> server_;
};

// While it lives: the process loopers, and a host sink that records the
// analytics events reaching it (on their file looper).
class AnalyticsEvents {
 public:
  struct Event {
    std::string name;
    base::analytics::Properties properties;
  };

  AnalyticsEvents() : sink_(std::make_shared<Sink>()) {
    // The loopers come first because analytics delivers its events on one of them; the destructor
    // undoes the two steps in reverse. Both are global to the process, so two of these objects
    // must not be alive at once.
    base::threading::LooperThread::InitializeLoopers("xa");
    base::analytics::Initialize(sink_);
  }
  ~AnalyticsEvents() {
    base::analytics::Uninitialize();
    base::threading::LooperThread::UnInitializeLoopers();
  }
  AnalyticsEvents(const AnalyticsEvents&) = delete;
  AnalyticsEvents& operator=(const AnalyticsEvents&) = delete;

  std::optional<Event> WaitFor(const std::string& name) {
    return sink_->events.WaitFor([&](const Event& e) { return e.name == name; });
  }

 private:
  class Sink : public base::analytics::Analyser {
   public:
    void OnInitialize() override {}
    void SetUserId(const std::string&) override {}
    void SetSessionId(const std::string&) override {}
    void SetVipLevel(const std::string&) override {}
    void SetAppId(const std::string&) override {}
    // Plain and quality events go into the same recorder, so WaitFor finds an event by name
    // whichever way it was logged. The quality call's number and second property set are not kept.
    void LogEvent(const std::string& name, base::analytics::Properties& properties) override {
      events.Add({name, properties});
    }
    void LogQualityEvent(int64_t, const std::string& name, base::analytics::Properties& properties,
                         base::analytics::Properties&) override {
      events.Add({name, properties});
    }
    hbtest::Recorder<Event> events;
  };

  std::shared_ptr<Sink> sink_;
};

TEST_F(ProsodyTest, LoginOverStartTlsAndAMessageToItself) {
  hbtest::LogCapture capture;
  AnalyticsEvents analytics;
  MakeForProsody(true);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Connected));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(delegate_.states.values(), std::vector<int>{1});
  std::string jid = On([&] { return channel_->GetJabberId().Full(); });
  // Only the prefix is checked, since the server has the last word on the resource part.
  EXPECT_TRUE(jid.starts_with("alice@localhost/")) << jid;
  EXPECT_TRUE(On([&] { return channel_->SendStanza(Message(jid, "to myself")); }));
  // The message is addressed to the full JID just bound, so the server routes it back to this
  // channel. The search is for the body text, as the server may add attributes of its own.
  auto back = delegate_.stanzas.WaitFor(
      [](const std::string& s) { return s.find("to myself") != std::string::npos; });
  ASSERT_TRUE(back.has_value());
  EXPECT_NE(back->find("<message"), std::string::npos);

  // The login's cost lies within the test's own wait; the good connection's
  // event carries the network connection's figures.
  auto statistics = On([&] { return channel_->GetStatistics(); });
  EXPECT_LE(statistics.authorize_cost_time, static_cast<uint64_t>(waited.count()));
  EXPECT_TRUE(capture.Contains(
      5, "AuthorizeWatch stop after:" + std::to_string(statistics.authorize_cost_time) + "ms"));
  auto event = analytics.WaitFor("event_xmpp_good_connection");
  ASSERT_TRUE(event.has_value());
  // The event carries its properties as text, so the numbers are converted before they are
  // compared. The two cost times must equal those in the statistics, which ties the event to this
  // very connection.
  EXPECT_EQ(event->properties["port"], std::to_string(server_->port()));
  EXPECT_EQ(event->properties["ip"], "127.0.0.1");
  EXPECT_EQ(event->properties["host"], "127.0.0.1");
  EXPECT_EQ(event->properties["connect_cost_time"], std::to_string(statistics.connect_cost_time));
  EXPECT_EQ(event->properties["dns_cost_time"], std::to_string(statistics.dns_cost_time));

  int headers = 0;
  const std::string plain = std::string("\0alice\0", 7) + kPassword;
  for (const auto& entry : capture.Entries()) {
    // The comparison gives 0 or 1, so the sum counts the log entries that hold an outgoing stream
    // header.
    headers += entry.message.find("Xmpp Send --------------\n<?xml") != std::string::npos;
    EXPECT_EQ(entry.message.find(kPassword), std::string::npos) << entry.message;
    EXPECT_EQ(entry.message.find(util::crypto::Encode64(plain)), std::string::npos);
  }
  // One header opens the stream, one follows STARTTLS and one follows SASL. The login without TLS
  // sends two.
  EXPECT_EQ(headers, 3);
  EXPECT_FALSE(capture.Contains(3, "login goes on without TLS"));
}

TEST_F(ProsodyTest, APlainChannelLogsInWithoutTlsWhenNoneIsOffered) {
  hbtest::LogCapture capture;
  MakeForProsody(false);
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Connected));
  EXPECT_TRUE(capture.Contains(3, "login goes on without TLS"));
}

TEST_F(ProsodyTest, DisconnectDuringTheLogin) {
  hbtest::LogCapture capture;
  internal::WatchDogSettings settings;
  settings.authorize_timeout_ms = 300;
  ASSERT_TRUE(internal::SetWatchDogSettings(settings));
  MakeForProsody(true);
  ASSERT_TRUE(Connect());
  // The channel reports no Connecting state, so the log line is the sign that the authorisation
  // phase has begun and its timer is running.
  ASSERT_TRUE(hbtest::WaitUntil([&] { return capture.Contains(5, "Start auth watch."); }));
  EXPECT_TRUE(On([&] { return channel_->Disconnect(); }));
  Settle(600);  // past the login time-out
  EXPECT_EQ(LastError(), kXmppHostDisconnect);
  EXPECT_EQ(delegate_.states.values(), std::vector<int>{-1});
}

TEST_F(ProsodyTest, AWrongPasswordGives308) {
  MakeForProsody(true);
  ASSERT_TRUE(Connect("not-the-password"));
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Disconnected));
  EXPECT_EQ(LastError(), static_cast<XmppErrCode>(308));
  // Leaves time for a second report, for example when the connection closes after the refusal. The
  // count must stay at one.
  Settle(100);
  EXPECT_EQ(delegate_.Count(XmppState::Disconnected), 1);
}

TEST_F(ProsodyTest, HeartbeatKeepsTheStreamAlive) {
  // The ladders a tenth of what ships: the first ping 800 ms after the
  // login, the smallest step 300 ms.
  internal::WatchDogSettings settings;
  // Both ladders shrink by the same factor, so their proportions stay as they were while the test
  // gets through several pings in seconds.
  for (auto& v : settings.up_ladder) v /= 10;
  for (auto& v : settings.down_ladder) v /= 10;
  ASSERT_TRUE(internal::SetWatchDogSettings(settings));
  MakeForProsody(true);
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(delegate_.WaitForState(XmppState::Connected));
  const auto connected = std::chrono::steady_clock::now();
  // At least 10 s and three pongs, the pong time read every 100 ms.
  std::set<uint64_t> pongs;
  // The loop runs until both conditions are met: 10 seconds have passed and three different pong
  // times have been seen. The limit inside makes a silent server fail the test instead of hanging
  // it.
  while (std::chrono::steady_clock::now() - connected < std::chrono::seconds(10) ||
         pongs.size() < 3) {
    ASSERT_LT(std::chrono::steady_clock::now() - connected, hbtest::kLongWait)
        << pongs.size() << " pongs";
    Settle(100);
    uint64_t pong = On([&] { return channel_->GetLastPongTimestamp(); });
    // Zero means that no pong has come yet. The set keeps one entry for each timestamp, so reading
    // the same pong on several rounds counts once.
    if (pong != 0) pongs.insert(pong);
  }
  EXPECT_EQ(On([&] { return channel_->GetState(); }), XmppState::Connected);
  EXPECT_EQ(LastError(), kXmppOk) << "no 203";
  // A single Connected shows that the stream lasted the whole time, without a drop and a new login
  // in between.
  EXPECT_EQ(delegate_.states.values(), std::vector<int>{1});
}

}  // namespace
}  // namespace base::xmpp
