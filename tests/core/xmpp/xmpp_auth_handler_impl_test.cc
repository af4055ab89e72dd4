#include "core/xmpp/xmpp_auth_handler_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/utils/crypto_util.h"
#include "core/xmpp/xmpp_stream_reader.h"
#include "tests/support/log_capture.h"

namespace base::xmpp {
namespace {

using State = XmppAuthHandler::State;

constexpr char kPassword[] = "pa55-w0rd";

const std::string kHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s' from='localhost' version='1.0'>";
const std::string kStartTls = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
const std::string kSession = "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/>";
const std::string kBind = "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>";
const std::string kProceed = "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
const std::string kSuccess = "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
const std::string kCompressed = "<compressed xmlns='http://jabber.org/protocol/compress'/>";
const std::string kBound =
    "<iq type='result' id='xmpp-internal-bind-resource-id'><bind "
    "xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>alice@localhost/bound-7</jid></bind></iq>";
const std::string kSessionDone = "<iq type='result' id='xmpp-internal-establish-session-id'/>";

std::string Mechanisms(const std::string& names = "PLAIN") {
  std::string out = "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>";
  size_t start = 0;
  while (start <= names.size()) {
    size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    out += "<mechanism>" + names.substr(start, comma - start) + "</mechanism>";
    start = comma + 1;
  }
  return out + "</mechanisms>";
}

std::string Compression(const std::string& method = "zlib") {
  return "<compression xmlns='http://jabber.org/features/compress'><method>" + method +
         "</method></compression>";
}

std::string Features(const std::string& children) {
  return "<stream:features>" + children + "</stream:features>";
}

// The channel's part: sends are recorded with their stage, the reader is
// the real one, and TLS is "done" when the test says so.
class FakeClient : public XmppAuthHandler::Client, public XmppStreamReader::Handler {
 public:
  struct Chunk {
    std::string data, stage;
  };

  int SendData(const std::string& data, const std::string& stage) override {
    if (finished) ++sent_after_end;
    chunks.push_back({data, stage});
    return send_result;
  }
  int StartTls() override {
    ++tls_starts;
    return tls_result;
  }
  void OnCompressionEnabled(int method) override { compression.push_back(method); }
  void OnAuthDone(std::string jid, std::map<std::string, std::string> result) override {
    done_jid = jid;
    done_state = negotiator->CurrentState();
    bind_result = std::move(result);
    finished = true;
  }
  void OnAuthFailed(XmppErrCode code, const char* text) override {
    failures.push_back(code);
    failed_state = negotiator->CurrentState();
    finished = true;
  }
  void RestartStreamReader() override {
    ++restarts;
    reader.Restart();
  }
  void OnStreamStanza(std::shared_ptr<Stanza> stanza) override {
    if (finished) return;  // the channel releases the negotiator then
    ++dispatched;
    negotiator->HandleStanza(std::move(stanza));
  }

  void Feed(const std::string& text) { ASSERT_EQ(reader.Feed(text), 0) << text; }
  int Headers() const {
    int n = 0;
    for (const auto& c : chunks) n += c.data.starts_with("<?xml") ? 1 : 0;
    return n;
  }
  bool SentAny(const std::string& needle) const {
    for (const auto& c : chunks) {
      if (c.data.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  XmppStreamReader reader{this};
  XmppAuthHandlerImpl* negotiator = nullptr;
  std::vector<Chunk> chunks;
  std::vector<int> compression;
  std::vector<XmppErrCode> failures;
  std::map<std::string, std::string> bind_result;
  std::string done_jid;
  State done_state = State::None, failed_state = State::None;
  int send_result = 0, tls_result = 0, tls_starts = 0, restarts = 0, dispatched = 0;
  int sent_after_end = 0;
  bool finished = false;
};

class NegotiatorTest : public ::testing::Test {
 protected:
  void Make(bool plain_allowed = false) {
    negotiator_ = std::make_unique<XmppAuthHandlerImpl>("alice@localhost/desk", kPassword,
                                                        client_.get(), plain_allowed);
    client_->negotiator = negotiator_.get();
  }
  // A new client for the next run; the negotiator goes first.
  void Fresh() {
    negotiator_.reset();
    client_ = std::make_unique<FakeClient>();
  }
  // The switches of the state log, as "From>To".
  std::vector<std::string> Switches() const {
    std::vector<std::string> out;
    const std::string prefix = "auth state: switch from ";
    for (const auto& entry : capture_.Entries()) {
      if (entry.level != 5 || !entry.message.starts_with(prefix)) continue;
      std::string rest = entry.message.substr(prefix.size());
      size_t to = rest.find(" to ");
      out.push_back(rest.substr(0, to) + ">" + rest.substr(to + 4));
    }
    return out;
  }
  // The first stream up to TLS done.
  void ThroughTls(const std::string& first_features) {
    negotiator_->Start();
    client_->Feed(kHeader + Features(first_features));
    client_->Feed(kProceed);
    ASSERT_EQ(client_->tls_starts, 1);
    negotiator_->OnTlsHandshakeDone();
  }

  hbtest::LogCapture capture_;
  std::unique_ptr<FakeClient> client_ = std::make_unique<FakeClient>();
  std::unique_ptr<XmppAuthHandlerImpl> negotiator_;
};

TEST_F(NegotiatorTest, FullLoginWithTlsSaslBindAndSession) {
  Make();
  ThroughTls(kStartTls + Mechanisms());
  client_->Feed(kHeader + Features(Mechanisms("PLAIN,DIGEST-MD5")));
  client_->Feed(kSuccess);
  client_->Feed(kHeader + Features(kBind + kSession));
  client_->Feed(kBound);
  client_->Feed(kSessionDone);

  EXPECT_EQ(Switches(),
            (std::vector<std::string>{
                "StartStream>WaitStreamResponse", "StartTls>WaitTlsResponse",
                "StartStreamAfterTls>WaitStreamResponseAfterTls", "StartSasl>WaitSaslResponse",
                "StartStreamAfterSasl>WaitStreamResponseAfterSasl", "BindResource>WaitBindResource",
                "EstablishSession>WaitEstablishSession", "LastMile>Done"}));
  std::vector<std::string> stages;
  for (const auto& c : client_->chunks) stages.push_back(c.stage);
  EXPECT_EQ(stages,
            (std::vector<std::string>{"auth.stream", "auth.stream", "auth.stream", "auth.sals",
                                      "auth.stream", "auth.bind", "auth.session"}));
  EXPECT_EQ(client_->Headers(), 3);
  for (const auto& c : client_->chunks) {
    if (c.data.starts_with("<?xml")) {
      EXPECT_NE(c.data.find("to='localhost'"), std::string::npos);
    }
  }
  EXPECT_NE(client_->chunks[3].data.find("mechanism='PLAIN'"), std::string::npos);
  EXPECT_EQ(client_->done_jid, "alice@localhost/bound-7");
  EXPECT_EQ(client_->done_state, State::Done);
  EXPECT_EQ(client_->bind_result.at("jid"), "alice@localhost/bound-7");
  EXPECT_TRUE(client_->failures.empty());
  // One dispatch per server element: every step's stanza was taken once.
  EXPECT_EQ(client_->dispatched, 2 + 1 + 2 + 1 + 2 + 1 + 1);
}

TEST_F(NegotiatorTest, CompressionOverTlsSendsFourHeaders) {
  Make();
  ThroughTls(kStartTls);
  client_->Feed(kHeader + Features(Compression() + Mechanisms()));
  ASSERT_NE(client_->chunks.back().data.find("<method>zlib</method>"), std::string::npos);
  EXPECT_EQ(client_->chunks.back().stage, "auth.compression");
  client_->Feed(kCompressed);
  EXPECT_EQ(client_->compression, std::vector<int>{1});
  client_->Feed(kHeader + Features(Mechanisms()));
  client_->Feed(kSuccess);
  client_->Feed(kHeader + Features(kBind));
  client_->Feed(kBound);
  EXPECT_EQ(client_->Headers(), 4);
  auto switches = Switches();
  auto at = [&](const std::string& s) {
    return std::find(switches.begin(), switches.end(), s) - switches.begin();
  };
  EXPECT_LT(at("StartStreamAfterTls>WaitStreamResponseAfterTls"),
            at("StartCompression>WaitCompressionResponse"));
  EXPECT_LT(at("StartCompression>WaitCompressionResponse"),
            at("StartStreamAfterCompression>WaitStreamResponseAfterCompression"));
  EXPECT_LT(at("StartStreamAfterCompression>WaitStreamResponseAfterCompression"),
            at("StartSasl>WaitSaslResponse"));
  EXPECT_EQ(client_->done_state, State::Done);
}

TEST_F(NegotiatorTest, CompressionWithoutZlibSkipsToSaslInOneCall) {
  Make();
  ThroughTls(kStartTls);
  size_t sent = client_->chunks.size();
  client_->Feed(kHeader + Features(Compression("lzw") + Mechanisms()));
  auto switches = Switches();
  auto it = std::find(switches.begin(), switches.end(), "StartCompression>StartSasl");
  ASSERT_NE(it, switches.end());
  EXPECT_EQ(*(it + 1), "StartSasl>WaitSaslResponse");
  ASSERT_EQ(client_->chunks.size(), sent + 1);
  EXPECT_EQ(client_->chunks.back().stage, "auth.sals");
}

TEST_F(NegotiatorTest, WithoutTheSessionFeatureLastMileFollows) {
  Make();
  ThroughTls(kStartTls);
  client_->Feed(kHeader + Features(Mechanisms()));
  client_->Feed(kSuccess);
  client_->Feed(kHeader + Features(kBind));
  client_->Feed(kBound);
  auto switches = Switches();
  ASSERT_GE(switches.size(), 2u);
  EXPECT_EQ(switches[switches.size() - 2], "EstablishSession>LastMile");
  EXPECT_EQ(switches.back(), "LastMile>Done");
  EXPECT_FALSE(client_->SentAny("xmpp-internal-establish-session-id"));
  EXPECT_EQ(client_->done_jid, "alice@localhost/bound-7");
}

TEST_F(NegotiatorTest, NoUsableMechanismFailsWith301) {
  Make();
  ThroughTls(kStartTls);
  client_->Feed(kHeader + Features(Mechanisms("SCRAM-SHA-1,X-OAUTH2")));
  EXPECT_EQ(client_->failures, std::vector<XmppErrCode>{static_cast<XmppErrCode>(301)});
  EXPECT_EQ(client_->failed_state, State::Error);
}

TEST_F(NegotiatorTest, StartTlsAgainOverTlsLogsAndGoesOn) {
  Make();
  ThroughTls(kStartTls);
  client_->Feed(kHeader + Features(kStartTls + Mechanisms()));
  EXPECT_TRUE(capture_.Contains(2, "sever should not return startls at this time!"));
  EXPECT_EQ(client_->chunks.back().stage, "auth.sals");
  EXPECT_EQ(client_->tls_starts, 1);
}

TEST_F(NegotiatorTest, ProceedOutOfTurnOnlyLogs) {
  Make();
  ThroughTls(kStartTls);
  client_->Feed(kHeader + Features(Mechanisms()));
  auto before = Switches();
  client_->Feed(kProceed);
  EXPECT_TRUE(capture_.Contains(2, "unexpected:should not enter here!"));
  EXPECT_EQ(Switches(), before);
  EXPECT_EQ(client_->tls_starts, 1);
  EXPECT_TRUE(client_->failures.empty());
}

TEST_F(NegotiatorTest, FirstFeaturesWithoutStartTlsEndTheLoginAt300) {
  for (const std::string& features :
       {std::string(), Mechanisms() + Compression(), Mechanisms("PLAIN,DIGEST-MD5")}) {
    capture_.Clear();
    Fresh();
    Make();
    negotiator_->Start();
    client_->Feed(kHeader + Features(features));
    EXPECT_EQ(client_->failures, std::vector<XmppErrCode>{kXmppTlsFailed}) << features;
    ASSERT_EQ(client_->chunks.size(), 1u) << "only the header went out";
    EXPECT_TRUE(client_->chunks[0].data.starts_with("<?xml"));
    EXPECT_FALSE(client_->SentAny("<auth"));
    EXPECT_FALSE(client_->SentAny("<compress"));
  }
}

TEST_F(NegotiatorTest, APlainChannelTakesTheOldPathWithALine) {
  Make(/*plain_allowed=*/true);
  negotiator_->Start();
  client_->Feed(kHeader + Features(Mechanisms("PLAIN")));
  EXPECT_TRUE(capture_.Contains(3, "login goes on without TLS"));
  ASSERT_EQ(client_->chunks.size(), 2u);
  EXPECT_NE(client_->chunks[1].data.find("mechanism='PLAIN'"), std::string::npos);

  // Offering nothing: it waits, as the login time-out will end it.
  Fresh();
  Make(true);
  negotiator_->Start();
  client_->Feed(kHeader + Features(""));
  EXPECT_TRUE(client_->failures.empty());
  EXPECT_EQ(client_->chunks.size(), 1u);
  EXPECT_EQ(negotiator_->CurrentState(), State::WaitStreamResponse);
}

TEST_F(NegotiatorTest, NothingAfterProceedInTheSameChunkIsDispatched) {
  for (const std::string& forged :
       {kHeader + Features(Mechanisms()), kSuccess, Features(kBind) + kBound}) {
    Fresh();
    Make();
    negotiator_->Start();
    client_->Feed(kHeader + Features(kStartTls));
    int dispatched = client_->dispatched;
    client_->Feed(kProceed + forged);
    EXPECT_EQ(client_->dispatched, dispatched + 1) << forged;
    EXPECT_EQ(negotiator_->CurrentState(), State::WaitTlsHandshake);
    EXPECT_FALSE(client_->SentAny("<auth"));
    EXPECT_GE(client_->restarts, 2);
  }
}

TEST_F(NegotiatorTest, MasksOfThePlainStreamDoNotReachTheTlsStream) {
  Make();
  ThroughTls(kStartTls + Compression() + Mechanisms("PLAIN"));
  // Over TLS the features offer bind only: nothing from before TLS counts.
  client_->Feed(kHeader + Features(kBind));
  EXPECT_FALSE(client_->SentAny("<compress"));
  EXPECT_FALSE(client_->SentAny("<auth"));
  EXPECT_EQ(negotiator_->CurrentState(), State::WaitStreamResponseAfterTls);
}

TEST_F(NegotiatorTest, FailuresOfEachSourceEndTheLogin) {
  struct Case {
    std::string server;  // after TLS and the header over TLS
    int code;
  } cases[] = {
      {Features(Mechanisms()) + "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                                "<not-authorized/></failure>",
       308},
      {Features(Compression()) +
           "<failure xmlns='http://jabber.org/protocol/compress'><setup-failed/></failure>",
       252},
      {"<stream:error><host-unknown/></stream:error>", 107},
  };
  for (const auto& c : cases) {
    Fresh();
    Make();
    ThroughTls(kStartTls);
    client_->Feed(kHeader + c.server);
    EXPECT_EQ(client_->failures, std::vector<XmppErrCode>{static_cast<XmppErrCode>(c.code)})
        << c.server;
    EXPECT_EQ(client_->failed_state, State::Error);
  }
  // A refused StartTls and a TLS failure.
  Fresh();
  client_->tls_result = 300;
  Make();
  negotiator_->Start();
  client_->Feed(kHeader + Features(kStartTls));
  client_->Feed(kProceed);
  EXPECT_EQ(client_->failures, std::vector<XmppErrCode>{kXmppTlsFailed});
  Fresh();
  Make();
  negotiator_->Start();
  client_->Feed(kHeader + Features(kStartTls));
  client_->Feed("<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
  EXPECT_EQ(client_->failures, std::vector<XmppErrCode>{kXmppTlsFailed});
  // A refused send ends the login with the send's code.
  Fresh();
  client_->send_result = 249;
  Make();
  negotiator_->Start();
  EXPECT_EQ(client_->failures, std::vector<XmppErrCode>{kXmppSendFailed});
}

TEST_F(NegotiatorTest, StateNames) {
  EXPECT_STREQ(XmppAuthHandler::StateName(State::WaitStreamResponseAfterCompression),
               "WaitStreamResponseAfterCompression");
  EXPECT_STREQ(XmppAuthHandler::StateName(State::Error), "Error");
  EXPECT_STREQ(XmppAuthHandler::StateName(static_cast<State>(77)), "Undefined!");
}

TEST_F(NegotiatorTest, NoCredentialInTheLog) {
  Make();
  ThroughTls(kStartTls);
  client_->Feed(kHeader + Features(Mechanisms()));
  std::string payload = std::string("\0alice\0", 7) + kPassword;
  for (const auto& entry : capture_.Entries()) {
    EXPECT_EQ(entry.message.find(kPassword), std::string::npos);
    EXPECT_EQ(entry.message.find(util::crypto::Encode64(payload)), std::string::npos);
  }
}

}  // namespace
}  // namespace base::xmpp
