/*
 * Drives XmppSaslHandler without a network. RecordingSasl stores what the handler sends and how it
 * ends, so a test starts an authentication with a mechanism number, feeds server elements as XML
 * text and compares the records. Challenges go in as Base64, and responses are decoded before
 * comparing. The digest tests fix the client nonce, because it enters the hash and a random one
 * could not match a value computed beforehand.
 */
#include "core/xmpp/xmpp_sasl_handler.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/utils/crypto_util.h"
#include "common/xml/xml_parser.h"
#include "core/xmpp/xmpp_sasl_internal.h"
#include "tests/support/log_capture.h"

namespace base::xmpp {
namespace {

using util::crypto::Decode64;
using util::crypto::Encode64;

constexpr char kCnonce[] = "0123456789abcdef0123456789abcdef";
constexpr char kPassword[] = "s3cr3t-pa55";

std::shared_ptr<Stanza> Parse(const std::string& xml) {
  return std::dynamic_pointer_cast<Stanza>(
      base::xml::ParseXmlContent(xml, 0, &Stanza::MakeXmppStanza));
}

// The text is inserted without escaping, so it can be Base64 or, as in the failure tests, child
// elements.
std::string Sasl(const std::string& name, const std::string& text) {
  return "<" + name + " xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + text + "</" + name + ">";
}

class RecordingSasl : public XmppSaslHandler {
 public:
  explicit RecordingSasl(const std::string& jid = "alice@example.org/desk",
                         bool without_tls = false)
      : XmppSaslHandler(jid, kPassword, without_tls) {}

  // The stanza is recorded before send_result is returned, so a send that fails still counts in
  // sent.
  int SendSaslData(std::shared_ptr<Stanza> stanza) override {
    sent.push_back(stanza->ToXml());
    return send_result;
  }
  void OnSaslFailed(int code, const char* text) override { failures.push_back({code, text}); }
  void OnSaslSuccess() override { ++successes; }

  bool Feed(const std::string& xml) { return HandleStanza(Parse(xml)); }
  void Challenge(const std::string& decoded) { Feed(Sasl("challenge", Encode64(decoded))); }
  // The decoded text of the last response sent.
  std::string LastResponse() const {
    // Reads the last element sent, whatever it is: after an unanswered challenge that would be the
    // auth, so some tests check the size of sent first.
    auto response = Parse(sent.back());
    return response ? Decode64(response->CData()) : std::string();
  }

  std::vector<std::string> sent;
  std::vector<std::pair<int, std::string>> failures;
  int successes = 0;
  int send_result = 0;
};

// The nonce is set without naming a handler, so it outlasts the one under test. TearDown replaces
// it; if it stayed, FreshClientNonceForEveryChallenge would see two equal nonces.
class SaslDigestTest : public ::testing::Test {
 protected:
  void SetUp() override { internal::SetSaslClientNonceForTesting(kCnonce); }
  void TearDown() override { internal::SetSaslClientNonceForTesting(""); }
};

TEST(SaslMechanismTest, ChoiceByMaskTlsAndTheHostsOptOut) {
  // Value 1 is PLAIN and 2 is DIGEST-MD5, the numbers StartAuth takes. PLAIN wins where it is
  // allowed, which needs TLS or the opt-out: mask 3 gives 1 with TLS, 2 without it, and 1 again
  // with the opt-out. A result of 0 means no mechanism.
  struct Case {
    int mask;
    bool tls, without_tls_allowed;
    int chosen;
  } cases[] = {
      {3, true, false, 1},  {2, true, false, 2},  {4, true, false, 0},
      {3, false, false, 2}, {1, false, false, 0}, {1, false, true, 1},
      {3, false, true, 1},  {0, true, true, 0},   {255, true, false, 1},
  };
  for (const auto& c : cases) {
    RecordingSasl sasl("alice@example.org", c.without_tls_allowed);
    EXPECT_EQ(sasl.SelectMechanism(c.mask, c.tls), c.chosen)
        << c.mask << " tls " << c.tls << " opt-out " << c.without_tls_allowed;
  }
  RecordingSasl sasl;
  EXPECT_EQ(sasl.StartAuth(sasl.SelectMechanism(4, true)), 301);
  EXPECT_TRUE(sasl.sent.empty());
}

TEST(SaslMechanismTest, ParsesTheServersList) {
  auto mechanisms = Parse(
      "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>SCRAM-SHA-1</mechanism>"
      "<mechanism>PLAIN</mechanism><mechanism>plain</mechanism><other>DIGEST-MD5</other>"
      "<mechanism>NTLM</mechanism></mechanisms>");
  // Value 2 is missing because DIGEST-MD5 stands in an element not named mechanism.
  EXPECT_EQ(XmppSaslHandler::ParseMechanisms(mechanisms), 4 | 1 | 128);
  EXPECT_EQ(XmppSaslHandler::ParseMechanisms(nullptr), 0);
}

TEST(SaslAuthTest, AuthTextsAndThePlainPayload) {
  RecordingSasl sasl;
  ASSERT_EQ(sasl.StartAuth(1), 0);
  // The length 7 counts NUL, five letters and NUL; without it the string would end at the first
  // NUL and be empty.
  std::string payload = std::string("\0alice\0", 7) + kPassword;
  EXPECT_EQ(sasl.sent.back(), "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>" +
                                  Encode64(payload) + "</auth>");
  ASSERT_EQ(sasl.StartAuth(2), 0);
  EXPECT_EQ(sasl.sent.back(),
            "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='DIGEST-MD5'/>");

  // With no name before the at sign, both NUL separators stay, so the password is still the third
  // field.
  RecordingSasl nameless("@example.org");
  ASSERT_EQ(nameless.StartAuth(1), 0);
  std::string decoded = Decode64(Parse(nameless.sent.back())->CData());
  EXPECT_EQ(decoded, std::string("\0\0", 2) + kPassword);

  RecordingSasl refused;
  refused.send_result = 249;
  EXPECT_EQ(refused.StartAuth(1), 249);
}

TEST_F(SaslDigestTest, ResponseDirectivesInOrderWithTheServersRealm) {
  // The server's realm differs from the JID's domain to show where each is used: realm takes
  // chat.example.org, while digest-uri keeps example.org.
  RecordingSasl sasl("alice@example.org/desk");
  sasl.StartAuth(2);
  sasl.Challenge(
      "realm=\"chat.example.org\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",charset=utf-8,"
      "algorithm=md5-sess");
  ASSERT_EQ(sasl.sent.size(), 2u);
  // Expected values computed with Python's hashlib.
  EXPECT_EQ(sasl.LastResponse(),
            "username=\"alice\",realm=\"chat.example.org\",nonce=\"OA6MG9tEQGm2hh\","
            "cnonce=\"0123456789abcdef0123456789abcdef\",nc=00000001,qop=auth,"
            "digest-uri=\"xmpp/example.org\",response=15cbc1e56550f239cda34feadac46c0d,"
            "charset=utf-8");
  EXPECT_TRUE(sasl.failures.empty());

  // The server's proof, then success.
  sasl.Challenge("rspauth=a37f76313977afc8885dd79ea3f8ee86");
  // A matching proof is answered with an empty response, the third element sent after auth and
  // digest.
  ASSERT_EQ(sasl.sent.size(), 3u);
  EXPECT_EQ(sasl.sent.back(), "<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
  EXPECT_TRUE(sasl.Feed(Sasl("success", "")));
  EXPECT_EQ(sasl.successes, 1);
  EXPECT_TRUE(sasl.failures.empty());
}

TEST_F(SaslDigestTest, WithoutARealmTheDomainIsUsed) {
  RecordingSasl sasl("alice@example.org");
  sasl.StartAuth(2);
  // The JID's domain fills in for the realm. It enters the hash, hence other values than in the
  // test above.
  sasl.Challenge("nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",charset=utf-8,algorithm=md5-sess");
  EXPECT_EQ(sasl.LastResponse(),
            "username=\"alice\",realm=\"example.org\",nonce=\"OA6MG9tEQGm2hh\","
            "cnonce=\"0123456789abcdef0123456789abcdef\",nc=00000001,qop=auth,"
            "digest-uri=\"xmpp/example.org\",response=b05b9321a10c3e0eefe9e449dbba666d,"
            "charset=utf-8");
  sasl.Challenge("rspauth=9cbae1f77dbdab2beb1e64e751c70d29");
  EXPECT_EQ(sasl.sent.size(), 3u);
  EXPECT_TRUE(sasl.failures.empty());
}

TEST_F(SaslDigestTest, AnEscapedQuoteStaysInTheNonce) {
  RecordingSasl sasl("alice@example.org");
  sasl.StartAuth(2);
  // Unescaped, the nonce reads ab, backslash, quote, cd. The escaped quote must not end the value,
  // and the backslash is echoed back.
  sasl.Challenge("nonce=\"ab\\\"cd\",qop=\"auth\"");
  EXPECT_NE(sasl.LastResponse().find("nonce=\"ab\\\"cd\","), std::string::npos);
  EXPECT_NE(sasl.LastResponse().find("response=782a60c44e54c27d0d6fb0d94a0ed34b,"),
            std::string::npos);
}

TEST_F(SaslDigestTest, AWrongProofFailsWith300AndSendsNothing) {
  RecordingSasl sasl("alice@example.org");
  sasl.StartAuth(2);
  sasl.Challenge("nonce=\"OA6MG9tEQGm2hh\"");
  size_t sent = sasl.sent.size();
  sasl.Challenge("rspauth=00000000000000000000000000000000");
  EXPECT_EQ(sasl.sent.size(), sent);
  ASSERT_EQ(sasl.failures.size(), 1u);
  EXPECT_EQ(sasl.failures[0].first, 300);
}

// Runs without the SaslDigestTest fixture, so the handler makes its own nonces; the server nonce
// is the same both times.
TEST(SaslChallengeTest, FreshClientNonceForEveryChallenge) {
  RecordingSasl sasl("alice@example.org");
  sasl.StartAuth(2);
  sasl.Challenge("nonce=\"n1\"");
  std::string first = sasl.LastResponse();
  sasl.Challenge("nonce=\"n1\"");
  std::string second = sasl.LastResponse();
  auto cnonce = [](const std::string& text) {
    // 8 is the length of cnonce=" and the value runs to the next quote. A search for nonce=" would
    // find the server's directive, which stands earlier.
    size_t start = text.find("cnonce=\"") + 8;
    return text.substr(start, text.find('"', start) - start);
  };
  EXPECT_EQ(cnonce(first).size(), 32u);
  EXPECT_NE(cnonce(first), cnonce(second));
}

TEST(SaslChallengeTest, ChallengesThatAreIgnoredOrRefused) {
  RecordingSasl plain;
  plain.StartAuth(1);
  // A challenge during PLAIN fails with 301, and nothing is sent after the auth.
  plain.Challenge("nonce=\"x\"");
  ASSERT_EQ(plain.failures.size(), 1u);
  EXPECT_EQ(plain.failures[0].first, 301);
  EXPECT_EQ(plain.sent.size(), 1u);

  // Without a nonce directive the challenge is passed over: no response and no failure.
  for (const std::string& text : {std::string("realm=\"x\",qop=\"auth\""), std::string("")}) {
    RecordingSasl digest;
    digest.StartAuth(2);
    digest.Challenge(text);
    EXPECT_EQ(digest.sent.size(), 1u) << text;
    EXPECT_TRUE(digest.failures.empty()) << text;
  }
  RecordingSasl undecodable;
  undecodable.StartAuth(2);
  undecodable.Feed(Sasl("challenge", "bm9uY2U9 Inh4Ig=="));  // white space: not Base64
  EXPECT_EQ(undecodable.sent.size(), 1u);
  EXPECT_TRUE(undecodable.failures.empty());

  RecordingSasl send_fails;
  send_fails.StartAuth(2);
  // Set after StartAuth, so the auth goes out and the response fails. HandleStanza returns a bool,
  // so the code 249 arrives through OnSaslFailed, whereas StartAuth returns it.
  send_fails.send_result = 249;
  send_fails.Challenge("nonce=\"x\"");
  ASSERT_EQ(send_fails.failures.size(), 1u);
  EXPECT_EQ(send_fails.failures[0].first, 249);
}

TEST(SaslChallengeTest, ShortValuesAtTheEndOfTheChallengeAreEmpty) {
  // 6 is the length of realm= or nonce=, where the value begins. An unclosed quote lets it run to
  // the end of the text; an escaped quote does not close it either and is kept with its backslash.
  EXPECT_EQ(internal::SaslDirectiveValue("realm=", 0, 6, false), "");
  EXPECT_EQ(internal::SaslDirectiveValue("realm=\"", 0, 6, false), "");
  EXPECT_EQ(internal::SaslDirectiveValue("realm=\"a", 0, 6, false), "a");
  EXPECT_EQ(internal::SaslDirectiveValue("nonce=\"a\\\"", 0, 6, true), "a\\\"");
  RecordingSasl sasl("alice@example.org");
  sasl.StartAuth(2);
  // A nonce directive that is present but empty is answered, unlike a missing one.
  sasl.Challenge("realm=\"r\",nonce=");
  ASSERT_EQ(sasl.sent.size(), 2u);
  EXPECT_NE(sasl.LastResponse().find("nonce=\"\","), std::string::npos);
}

TEST(SaslFailureTest, ConditionTable) {
  // The condition decides the code even when a text child comes first, and an unknown or missing
  // one gives 399. The message is the decoded Base64 inside the condition element, not the content
  // of the text child.
  struct Case {
    std::string children;
    int code;
    std::string message;
  } cases[] = {
      {"<not-authorized/>", 308, ""},
      {"<text>bad</text><aborted/>", 302, ""},
      {"<not-authorized>" + Encode64("wrong password") + "</not-authorized>", 308,
       "wrong password"},
      {"<no-such-condition/>", 399, ""},
      {"", 399, ""},
      {"<not-allowed/>", 341, ""},
      {"<temporary-auth-failure/>", 309, ""},
      {"<not-acceptable/>", 311, ""},
  };
  hbtest::LogCapture capture;
  for (const auto& c : cases) {
    RecordingSasl sasl;
    EXPECT_TRUE(sasl.Feed(Sasl("failure", c.children)));
    ASSERT_EQ(sasl.failures.size(), 1u) << c.children;
    EXPECT_EQ(sasl.failures[0].first, c.code) << c.children;
    EXPECT_EQ(sasl.failures[0].second, c.message) << c.children;
    EXPECT_TRUE(capture.Contains(2, "sasl error[" + std::to_string(c.code) + "]:<failure"));
  }
}

TEST(SaslStanzaTest, SuccessAndForeignElements) {
  RecordingSasl sasl;
  EXPECT_TRUE(sasl.Feed(Sasl("success", "")));
  EXPECT_TRUE(sasl.Feed(Sasl("success", Encode64("anything"))));
  EXPECT_EQ(sasl.successes, 2);
  // False shows that the handler did not take the element, here for the TLS and compression
  // namespaces and for null.
  EXPECT_FALSE(sasl.Feed("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"));
  EXPECT_FALSE(sasl.Feed("<compressed xmlns='http://jabber.org/protocol/compress'/>"));
  EXPECT_FALSE(sasl.HandleStanza(nullptr));
  EXPECT_TRUE(sasl.failures.empty());
  EXPECT_TRUE(sasl.sent.empty());
}

TEST(SaslLogTest, NoCredentialReachesTheLog) {
  hbtest::LogCapture capture;
  // Gathers the forms a credential takes: the password, Base64 payloads, the decoded response, its
  // hash and the client nonce.
  std::vector<std::string> secrets = {kPassword};
  {
    RecordingSasl plain;
    plain.StartAuth(plain.SelectMechanism(1, true));
    secrets.push_back(Parse(plain.sent.back())->CData());
    plain.Feed(Sasl("failure", "<not-authorized/>"));
  }
  {
    RecordingSasl digest("alice@example.org");
    digest.StartAuth(2);
    digest.Challenge("realm=\"example.org\",nonce=\"n0\"");
    std::string response = digest.LastResponse();
    secrets.push_back(response);
    secrets.push_back(Parse(digest.sent.back())->CData());
    secrets.push_back(response.substr(response.find("response=") + 9, 32));
    secrets.push_back(response.substr(response.find("cnonce=\"") + 8, 32));
    digest.Challenge("rspauth=0");
    digest.Feed(Sasl("failure", "<aborted/>"));
  }
  {
    RecordingSasl failing_send("alice@example.org");
    failing_send.send_result = 249;
    failing_send.StartAuth(2);
    failing_send.Challenge("nonce=\"n1\"");
  }
  // With no entries the loops below would pass without checking a thing.
  ASSERT_FALSE(capture.Entries().empty());
  for (const auto& entry : capture.Entries()) {
    for (const auto& secret : secrets) {
      EXPECT_EQ(entry.message.find(secret), std::string::npos) << entry.message;
    }
  }
}

}  // namespace
}  // namespace base::xmpp
