// The proxy clients against a recording host: every byte they send, every
// outcome and the tunnel's first bytes, for SOCKS5 and HTTP CONNECT alike.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/utils/crypto_util.h"
#include "core/net/net_router/net_proxy_client.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"

namespace base::net {
namespace {

// "05 01 ff" -> the three bytes.
std::string Octets(std::string spaced) {
  std::erase(spaced, ' ');
  return hbtest::Unhex(spaced);
}

// Keeps each Send as a separate entry, so a test sees message boundaries too: one request split
// over two calls would not match.
class RecordingHost : public NetRouterClient::Host {
 public:
  void Send(std::shared_ptr<std::vector<uint8_t>> data) override {
    sent.emplace_back(data->begin(), data->end());
  }
  void OnFailed() override { ++failed; }
  void OnConnected() override { ++connected; }

  std::vector<std::string> sent;
  int failed = 0;
  int connected = 0;
};

// One line of a scripted exchange. kSent is an expectation about the client's next message, kFeed
// is input from the proxy; their order in the list is the order in which they are checked and
// applied.
struct Step {
  enum Kind { kSent, kFeed } kind;
  std::string bytes;
};
Step Sent(std::string bytes) { return {Step::kSent, std::move(bytes)}; }
Step Feed(std::string bytes) { return {Step::kFeed, std::move(bytes)}; }

// kNone means that neither callback came: the client is still waiting when the script ends.
enum class Outcome { kNone, kConnected, kFailed };

struct Case {
  // The defaults let a case leave out the log check. With a level given, log_count is the exact
  // number of matching lines, so 0 asserts that the line is absent. In the initializers a name
  // such as info inside the parentheses is the parameter, which hides the member.
  Case(const char* name, ProxyInfo info, std::vector<Step> steps, Outcome outcome,
       std::string trailing, int log_level = 0, std::string log_line = "", int log_count = 1)
      : name(name),
        info(std::move(info)),
        steps(std::move(steps)),
        outcome(outcome),
        trailing(std::move(trailing)),
        log_level(log_level),
        log_line(std::move(log_line)),
        log_count(log_count) {}

  const char* name;
  ProxyInfo info;
  std::vector<Step> steps;
  Outcome outcome;
  std::string trailing;
  int log_level;  // 0: no line checked
  std::string log_line;
  int log_count;
};

// The port is given in host order; the client has to put it on the wire high byte first, so 8080
// is expected as 1f 90 and 80 as 00 50.
ProxyInfo Socks(std::string host, uint16_t port, std::string user = "", std::string password = "") {
  return ProxyInfo{1, std::move(host), port, std::move(user), std::move(password)};
}
ProxyInfo Http(std::string host, uint16_t port, std::string user = "", std::string password = "") {
  return ProxyInfo{2, std::move(host), port, std::move(user), std::move(password)};
}

// Plays one case: creates the client, connects, walks through the steps, then checks the totals,
// the outcome, the tunnel's first bytes and the log. An ASSERT in here ends this case only; the
// table goes on with the next.
void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  // Made before the client, so that lines logged while it is created or during Connect are counted
  // as well.
  hbtest::LogCapture capture;
  RecordingHost host;
  std::unique_ptr<NetRouterClient> client = CreateProxyClient(&host, c.info);
  ASSERT_NE(client, nullptr);
  client->Connect();
  // Index of the next message not yet compared. Connect has already run, so the first kSent step
  // looks at what Connect itself sent.
  size_t next_sent = 0;
  for (const Step& step : c.steps) {
    if (step.kind == Step::kFeed) {
      client->OnData(reinterpret_cast<const uint8_t*>(step.bytes.data()), step.bytes.size());
      continue;
    }
    // Guards the index below: when the client stayed silent, there is no entry to compare.
    ASSERT_LT(next_sent, host.sent.size()) << "nothing sent where expected";
    // Compared as spaced hex, so that a mismatch in binary messages can be read in the test
    // output.
    EXPECT_EQ(hbtest::Hex(host.sent[next_sent], " "), hbtest::Hex(step.bytes, " "))
        << "message " << next_sent;
    ++next_sent;
  }
  // Catches messages that no step expects, such as a reply sent after a failure. For a case with
  // no steps it proves that nothing was sent before the failure.
  EXPECT_EQ(host.sent.size(), next_sent) << "more messages than expected";
  // Both counters are compared exactly, so reporting an outcome twice fails, as does reporting
  // success and failure together.
  EXPECT_EQ(host.connected, c.outcome == Outcome::kConnected ? 1 : 0);
  EXPECT_EQ(host.failed, c.outcome == Outcome::kFailed ? 1 : 0);
  std::vector<uint8_t> trailing = client->TakeTrailingBytes();
  EXPECT_EQ(std::string(trailing.begin(), trailing.end()), c.trailing);
  // The first call hands the bytes over and must leave nothing behind; otherwise a caller could
  // deliver the same tunnel data twice.
  EXPECT_TRUE(client->TakeTrailingBytes().empty());
  if (c.log_level != 0) {
    EXPECT_EQ(capture.Count(c.log_level, c.log_line), c.log_count) << c.log_line;
  }
}

const std::string kIpv4Reply = Octets("05 00 00 01 7f 00 00 01 1f 90");
// The same with address type 4: 4 header bytes, 16 address bytes and 2 port bytes make 22. The
// zeros come from the count constructor, because a plain string literal would be cut at its first
// NUL.
const std::string kIpv6Reply = Octets("05 00 00 04") + std::string(16, '\0') + Octets("01 bb");
// One byte more than a SOCKS5 length byte can express. The cases use kLong itself for the
// refusals, and kLong.substr(1), 255 bytes, for the longest field that is accepted.
const std::string kLong(256, 'a');
// Longer than the 255-byte limit of SOCKS5, to show that the HTTP client does not apply that limit
// to a password.
const std::string kPassword300(300, 'p');

// The exact text expected from the HTTP client, header order included, since RunCase compares
// whole messages. The credentials are passed already Base64-encoded, and without them the
// authorization line is absent altogether.
std::string ConnectRequest(const std::string& authority, const std::string& credentials = "") {
  std::string request =
      "CONNECT " + authority + " HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\nContent-Length: 0\r\n";
  if (!credentials.empty()) request += "Proxy-Authorization: Basic " + credentials + "\r\n";
  return request + "\r\n";
}

// The length byte c8 is 200, so the whole reply has 5 + 200 + 2 = 207 bytes. The length lies above
// 127, so reading it as a signed char would give a negative number.
std::string DomainReply200() {
  return Octets("05 00 00 03 c8") + std::string(200, 'n') + Octets("00 50");
}

// Some cases turn on where the input is cut. The 207-byte domain reply arrives as 3 bytes, then
// 203, then the last one glued to "tail"; at 206 bytes the client must still wait, and after the
// next byte just "tail" is left for the tunnel. The oversized HTTP answer comes as two reads, 8000
// and 8500 padding bytes: each is below 16384, but together they pass it, so the limit applies to
// the sum over reads.
TEST(ProxyClientTest, ExchangeTable) {
  // Also fed after the 407 answer, where it must change nothing: a client that has failed does not
  // connect on a later good answer. The SOCKS5 case without an acceptable method does the same
  // with a late 05 00.
  const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
  // The cases that expect kNone stop after the last message they check, with no answer fed. Those
  // with an empty step list fail inside Connect, before a byte goes out: this holds for SOCKS5
  // fields that are too long and for HTTP destinations with a CR, a space or a NUL. The NUL case
  // passes the length 3 explicitly, as the string would otherwise end at "a".
  const Case cases[] = {
      {"socks5 with credentials, IPv4 destination",
       Socks("127.0.0.1", 8080, "u", "pw"),
       {Sent(Octets("05 01 02")), Feed(Octets("05 02")), Sent(Octets("01 01 75 02 70 77")),
        Feed(Octets("01 00")), Sent(Octets("05 01 00 01 7f 00 00 01 1f 90")), Feed(kIpv4Reply)},
       Outcome::kConnected,
       ""},
      {"socks5 without a password offers no authentication, IPv6 destination",
       Socks("::1", 443, "u", ""),
       {Sent(Octets("05 01 00")), Feed(Octets("05 00")),
        Sent(Octets("05 01 00 04") + std::string(15, '\0') + Octets("01 01 bb")),
        Feed(kIpv6Reply + "abc")},
       Outcome::kConnected,
       "abc"},
      {"socks5 method selection one byte at a time, domain destination",
       Socks("localhost", 80),
       {Sent(Octets("05 01 00")), Feed(Octets("05")), Feed(Octets("00")),
        Sent(Octets("05 01 00 03 09") + "localhost" + Octets("00 50")), Feed(kIpv4Reply + "x")},
       Outcome::kConnected,
       "x",
       6,
       "proxy response continue:1"},
      {"socks5 domain reply of length 200 is whole at 207 bytes",
       Socks("localhost", 80),
       {Sent(Octets("05 01 00")), Feed(Octets("05 00")),
        Sent(Octets("05 01 00 03 09") + "localhost" + Octets("00 50")),
        Feed(DomainReply200().substr(0, 3)), Feed(DomainReply200().substr(3, 203)),
        Feed(DomainReply200().substr(206) + "tail")},
       Outcome::kConnected,
       "tail",
       6,
       "proxy response continue:3"},
      {"socks5 reply split within its address waits without a line",
       Socks("127.0.0.1", 1),
       {Sent(Octets("05 01 00")), Feed(Octets("05 00")),
        Sent(Octets("05 01 00 01 7f 00 00 01 00 01")), Feed(kIpv4Reply.substr(0, 6)),
        Feed(kIpv4Reply.substr(6))},
       Outcome::kConnected,
       "",
       6,
       "proxy response continue:",
       0},
      {"socks5 no acceptable method",
       Socks("localhost", 80),
       {Sent(Octets("05 01 00")), Feed(Octets("05 ff")), Feed(Octets("05 00"))},
       Outcome::kFailed,
       "",
       3,
       "unsupport enc method:\\xff"},
      {"socks5 wrong version",
       Socks("localhost", 80),
       {Sent(Octets("05 01 00")), Feed(Octets("04 00"))},
       Outcome::kFailed,
       "",
       3,
       "socks5 hello proxy ver:\\x04"},
      {"socks5 refused password",
       Socks("localhost", 80, "u", "bad"),
       {Sent(Octets("05 01 02")), Feed(Octets("05 02")), Sent(Octets("01 01 75 03") + "bad"),
        Feed(Octets("01 01"))},
       Outcome::kFailed,
       "",
       3,
       "socks5 auth ver:\\x01status:\\x01"},
      {"socks5 username/password selected although not offered",
       Socks("localhost", 80),
       {Sent(Octets("05 01 00")), Feed(Octets("05 02")), Sent(Octets("01 00 00")),
        Feed(Octets("01 00")), Sent(Octets("05 01 00 03 09") + "localhost" + Octets("00 50")),
        Feed(kIpv4Reply)},
       Outcome::kConnected,
       ""},
      {"socks5 CONNECT refused",
       Socks("localhost", 80),
       {Sent(Octets("05 01 00")), Feed(Octets("05 00")),
        Sent(Octets("05 01 00 03 09") + "localhost" + Octets("00 50")),
        Feed(Octets("05 05 00 01 00 00 00 00 00 00"))},
       Outcome::kFailed,
       "",
       3,
       "connect my server auth ver:\\x05status:\\x05"},
      {"socks5 reply of unknown address type fails at once",
       Socks("localhost", 80),
       {Sent(Octets("05 01 00")), Feed(Octets("05 00")),
        Sent(Octets("05 01 00 03 09") + "localhost" + Octets("00 50")), Feed(Octets("05 00 00 07")),
        Feed(std::string(30, 'z'))},
       Outcome::kFailed,
       "",
       3,
       "unsupport socks5 address type:\\x07"},
      {"socks5 bytes after the tunnel is up are the tunnel's",
       Socks("localhost", 80),
       {Sent(Octets("05 01 00")), Feed(Octets("05 00")),
        Sent(Octets("05 01 00 03 09") + "localhost" + Octets("00 50")), Feed(kIpv4Reply + "a"),
        Feed("b")},
       Outcome::kConnected,
       "ab"},
      {"socks5 user name above 255 bytes fails before the greeting",
       Socks("localhost", 80, kLong, "pw"),
       {},
       Outcome::kFailed,
       "",
       3,
       "socks5 user name longer than 255 bytes"},
      {"socks5 password above 255 bytes fails before the greeting",
       Socks("localhost", 80, "u", kLong),
       {},
       Outcome::kFailed,
       "",
       3,
       "socks5 password longer than 255 bytes"},
      {"socks5 destination name above 255 bytes fails before the greeting",
       Socks(kLong, 80),
       {},
       Outcome::kFailed,
       "",
       3,
       "socks5 destination name longer than 255 bytes"},
      {"socks5 255-byte fields are sent whole",
       Socks(kLong.substr(1), 80, "u", kLong.substr(1)),
       {Sent(Octets("05 01 02")), Feed(Octets("05 02")),
        Sent(Octets("01 01 75 ff") + kLong.substr(1)), Feed(Octets("01 00")),
        Sent(Octets("05 01 00 03 ff") + kLong.substr(1) + Octets("00 50"))},
       Outcome::kNone,
       ""},
      {"http without a user",
       Http("example.com", 443),
       {Sent(ConnectRequest("example.com:443")), Feed(ok)},
       Outcome::kConnected,
       ""},
      {"http with user and password",
       Http("example.com", 443, "user", "pass"),
       {Sent(ConnectRequest("example.com:443", "dXNlcjpwYXNz")), Feed(ok)},
       Outcome::kConnected,
       ""},
      {"http with a user and an empty password",
       Http("example.com", 443, "user", ""),
       {Sent(ConnectRequest("example.com:443", "dXNlcjo=")), Feed(ok)},
       Outcome::kConnected,
       ""},
      {"http IPv6 destination in brackets",
       Http("::1", 443),
       {Sent(ConnectRequest("[::1]:443")), Feed(ok)},
       Outcome::kConnected,
       ""},
      {"http empty line in a later read",
       Http("127.0.0.1", 80),
       {Sent(ConnectRequest("127.0.0.1:80")), Feed("HTTP/1.1 200 OK\r\nVia: x\r\n"), Feed("\r"),
        Feed("\n")},
       Outcome::kConnected,
       ""},
      {"http 407 fails",
       Http("example.com", 443),
       {Sent(ConnectRequest("example.com:443")),
        Feed("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"), Feed(ok)},
       Outcome::kFailed,
       "",
       3,
       "http proxy connect status code:407"},
      {"http answer and tunnel bytes in one read",
       Http("example.com", 443),
       {Sent(ConnectRequest("example.com:443")),
        Feed("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nhello"), Feed(" world")},
       Outcome::kConnected,
       "hello world"},
      {"http answer rejected by the parser fails at once",
       Http("example.com", 443),
       {Sent(ConnectRequest("example.com:443")), Feed("SMTP ready\r\n\r\n")},
       Outcome::kFailed,
       "",
       3,
       "http proxy answer rejected:"},
      {"http answer without its end past 16 KiB fails at once",
       Http("example.com", 443),
       {Sent(ConnectRequest("example.com:443")),
        Feed("HTTP/1.1 200 OK\r\nX-Pad: " + std::string(8000, 'a')), Feed(std::string(8500, 'a'))},
       Outcome::kFailed,
       "",
       3,
       "http proxy answer passes 16384 bytes"},
      {"http destination with a CR fails before sending",
       Http("a.example\r\nX: y", 443),
       {},
       Outcome::kFailed,
       "",
       3,
       "http proxy destination holds"},
      {"http destination with a space fails before sending",
       Http("a b", 443),
       {},
       Outcome::kFailed,
       "",
       3,
       "http proxy destination holds"},
      {"http destination with a NUL fails before sending",
       Http(std::string("a\0b", 3), 443),
       {},
       Outcome::kFailed,
       "",
       3,
       "http proxy destination holds"},
      {"http 300-byte password sent whole",
       Http("example.com", 443, "u", kPassword300),
       {Sent(ConnectRequest("example.com:443", util::crypto::Encode64("u:" + kPassword300)))},
       Outcome::kNone,
       ""},
  };
  // Each case has its own client, host and log capture, so none depends on the one before it.
  for (const Case& c : cases) RunCase(c);
}

TEST(ProxyClientTest, UnsupportedTypeHasNoClient) {
  hbtest::LogCapture capture;
  RecordingHost host;
  // Types 1 and 2 have clients; any caller passing another type has to be ready for a null
  // pointer.
  EXPECT_EQ(CreateProxyClient(&host, ProxyInfo{3, "localhost", 80, "", ""}), nullptr);
  EXPECT_EQ(capture.Count(1, "unsupport proxy:3"), 1);
}

TEST(ProxyClientTest, SecondSocks5ConnectOnlyLogs) {
  hbtest::LogCapture capture;
  RecordingHost host;
  auto client = CreateProxyClient(&host, Socks("localhost", 80));
  client->Connect();
  client->Connect();
  // Still one message: the second Connect neither repeats the greeting nor starts the exchange
  // again.
  EXPECT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(capture.Count(4, "check status:1"), 1);
}

TEST(ProxyClientTest, CredentialsNeverReachTheLog) {
  hbtest::LogCapture capture;
  RecordingHost host;
  // The 256-byte password makes this client fail before its greeting, on the path that logs about
  // the password itself.
  auto socks = CreateProxyClient(&host, Socks("localhost", 80, "secret-user", kLong));
  socks->Connect();
  auto http = CreateProxyClient(&host, Http("localhost", 80, "secret-user", "secret-pw"));
  http->Connect();
  // A refusal drives the HTTP client through its failure logging after the credentials have been
  // sent.
  const std::string answer = "HTTP/1.1 407 No\r\n\r\n";
  http->OnData(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
  // Searches every captured line, whatever its level, for fragments and not whole values, so a
  // shortened or partly printed credential is found too. "secret" occurs in both user names and in
  // the HTTP password, and "aaaa" in the long SOCKS5 one.
  for (const auto& entry : capture.Entries()) {
    EXPECT_EQ(entry.message.find("secret"), std::string::npos) << entry.message;
    EXPECT_EQ(entry.message.find("aaaa"), std::string::npos) << entry.message;
    EXPECT_EQ(entry.message.find("c2VjcmV0"), std::string::npos) << entry.message;
  }
}

}  // namespace
}  // namespace base::net
