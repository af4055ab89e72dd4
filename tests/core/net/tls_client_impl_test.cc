// The TLS client against openssl s_server on loopback, over a plain socket:
// versions, verification of chain, dates and names, the verification switch
// and the client credential.

#include "core/net/tls_client_impl.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/net/tls_settings.h"
#include "tests/support/blocking_socket.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_dir.h"

namespace base::net {
namespace {

// Runs TLSClientImpl against an openssl s_server process and checks callback counts, the returned
// status page and captured log lines. The client does no socket work: it hands ciphertext to its
// host, which writes it to a blocking socket, and the host's pump feeds back what it reads. The
// verification switch and the client credential go into a TLS context that is built once per
// process. A test that changes them must therefore do so before its first connection, in a process
// that has made none yet.
const std::string kCerts = HB_TEST_CERT_DIR;

std::string Cert(const std::string& name) { return kCerts + "/" + name + ".pem"; }
std::string Key(const std::string& name) { return kCerts + "/" + name + ".key"; }

// Drives a TLS client over a blocking socket and records what it reports.
class TlsSocketHost : public SSLClient::Host {
 public:
  explicit TlsSocketHost(int port) : socket_("127.0.0.1", port) {}

  // Sends on the blocking socket within the client's own call, so records leave in the order the
  // client produces them.
  void SendCipherData(std::shared_ptr<std::vector<uint8_t>> data) override {
    socket_.SendAll(data->data(), data->size());
  }
  void OnHandshakeDone() override { ++handshakes; }
  void OnPlainData(std::shared_ptr<std::vector<uint8_t>> data) override {
    plain.append(data->begin(), data->end());
  }
  void OnFailed() override { ++failed; }
  void OnPeerClosed() override { ++closed; }

  bool ended() const { return failed + closed > 0; }

  // Feeds what arrives until `done`, the end of TLS, or the end of TCP.
  void PumpUntil(SSLClient& client, const std::function<bool()>& done) {
    // Both conditions are checked before each read, because a blocking read after the end of TLS
    // could wait for bytes that never come. One chunk can trigger several callbacks, so `done` is
    // only looked at between chunks.
    while (!done() && !ended()) {
      std::string chunk = socket_.ReadSome();
      // An empty chunk is the end of TCP. It changes no counter, so the caller sees neither a
      // failure nor a TLS close.
      if (chunk.empty()) return;
      client.Feed(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    }
  }

  bool connected() const { return socket_.connected(); }

  // Counters rather than flags, so that a callback made twice is noticed.
  int handshakes = 0;
  int failed = 0;
  int closed = 0;
  std::string plain;

 private:
  hbtest::BlockingSocket socket_;
};

class TlsClientImplTest : public testing::Test {
 protected:
  // OpenSSL takes its default CA file from this variable, so it has to be set before the first
  // connection builds the context.
  void SetUp() override { setenv("SSL_CERT_FILE", Cert("ca").c_str(), 1); }

  // s_server answering "GET /" with its status page, which names the
  // protocol and any client certificate.
  void StartServer(const std::string& cert, std::vector<std::string> options) {
    ASSERT_TRUE(server_.Start(dir_.path(), [&](uint16_t port) {
      std::vector<std::string> argv{
          "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
          "-cert",   Cert(cert), "-key",    Key(cert),
          "-CAfile", Cert("ca"), "-www"};
      argv.insert(argv.end(), options.begin(), options.end());
      return argv;
    }));
  }

  // One connection: handshake, then the status page unless it failed.
  struct Result {
    int handshakes = 0;
    int failed = 0;
    std::string page;
  };
  // Each call uses a new socket and a new client, but the TLS context behind them stays the same.
  Result Fetch(const std::string& server_name) {
    TlsSocketHost host(server_.port());
    EXPECT_TRUE(host.connected());
    TLSClientImpl client(&host, server_name);
    client.StartHandshake();
    host.PumpUntil(client, [&] { return host.handshakes > 0; });
    // The last chunk may have completed the handshake and also brought an alert, in which case
    // nothing more may be written.
    if (host.handshakes > 0 && !host.ended()) {
      std::string get = "GET / HTTP/1.0\r\n\r\n";
      client.Write(std::make_shared<std::vector<uint8_t>>(get.begin(), get.end()));
      // Never done by itself: it reads until TLS or TCP ends, which happens because the server
      // closes after an HTTP/1.0 answer.
      host.PumpUntil(client, [] { return false; });
    }
    // Failure and peer close exclude each other, and neither may be reported twice.
    EXPECT_LE(host.failed + host.closed, 1);
    return {host.handshakes, host.failed, host.plain};
  }

  hbtest::TempDir dir_;
  hbtest::PeerProcess server_;
};

TEST_F(TlsClientImplTest, BothVersionsComplete) {
  for (const char* version : {"-tls1_2", "-tls1_3"}) {
    SCOPED_TRACE(version);
    StartServer("localhost", {version});
    Result result = Fetch("localhost");
    EXPECT_EQ(result.handshakes, 1);
    EXPECT_EQ(result.failed, 0);
    EXPECT_NE(result.page.find("HTTP/1.0 200 ok"), std::string::npos);
    EXPECT_NE(result.page.find(std::string(version) == "-tls1_2" ? "TLSv1.2" : "TLSv1.3"),
              std::string::npos);
    EXPECT_NE(result.page.find("no client certificate available"), std::string::npos);
    // The fixture has one server process, so it must end before the next round starts it with
    // other options.
    server_.Stop();
  }
}

// A rejected certificate gives one failure and no finished handshake. The issuer, the general
// error and the specific reason must each be logged once. An address given as the name is checked
// as an IP, hence the different reason in the third case.
TEST_F(TlsClientImplTest, BadCertificatesFailWithIssuerAndReason) {
  struct Case {
    const char* cert;
    const char* name;
    const char* reason;
  } cases[] = {
      {"other", "localhost", "hostname mismatch"},
      {"expired", "localhost", "certificate has expired"},
      {"dns-only", "127.0.0.1", "IP address mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cert);
    StartServer(c.cert, {});
    hbtest::LogCapture capture;
    Result result = Fetch(c.name);
    EXPECT_EQ(result.handshakes, 0);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(capture.Count(3, "hbtest CA"), 1);
    EXPECT_EQ(capture.Count(3, "certificate verify failed"), 1);
    EXPECT_EQ(capture.Count(3, c.reason), 1);
    server_.Stop();
  }
}

// Both connections meet the same certificate, which must therefore cover the address as well as
// the name.
TEST_F(TlsClientImplTest, MatchingAddressAndNameSucceed) {
  StartServer("localhost", {});
  EXPECT_EQ(Fetch("127.0.0.1").failed, 0);
  EXPECT_EQ(Fetch("localhost").failed, 0);
}

TEST_F(TlsClientImplTest, VerificationOffBeforeTheFirstConnectionAcceptsAnyName) {
  // Set before Fetch builds the context. The certificate is the one that fails for "localhost" in
  // the test above with "hostname mismatch".
  SetSSLEnableVerify(false);
  StartServer("other", {});
  hbtest::LogCapture capture;
  Result result = Fetch("localhost");
  EXPECT_EQ(result.failed, 0);
  EXPECT_NE(result.page.find("HTTP/1.0 200 ok"), std::string::npos);
  EXPECT_EQ(capture.Count(3, "TLS peer verification is off"), 1);
}

TEST_F(TlsClientImplTest, VerificationOffAfterTheFirstConnectionChangesNothing) {
  StartServer("other", {});
  // This failed connection still builds the context with verification on, so the switch that
  // follows comes too late.
  EXPECT_EQ(Fetch("localhost").failed, 1);
  SetSSLEnableVerify(false);
  EXPECT_EQ(Fetch("localhost").failed, 1);
}

TEST_F(TlsClientImplTest, CredentialReachesAServerThatAsks) {
  ASSERT_TRUE(SetSSLClientCredential(hbtest::ReadFile(Cert("client")),
                                     hbtest::ReadFile(Key("client")), ""));
  // Lowercase -verify only requests a client certificate, while -Verify, used in the next test,
  // makes it mandatory.
  StartServer("localhost", {"-verify", "1"});
  Result result = Fetch("localhost");
  EXPECT_EQ(result.failed, 0);
  EXPECT_NE(result.page.find("Client certificate"), std::string::npos);
  EXPECT_NE(result.page.find("hbtest client"), std::string::npos);
}

TEST_F(TlsClientImplTest, WithoutCredentialARequiringServerRefuses) {
  StartServer("localhost", {"-Verify", "1", "-tls1_2"});
  // In TLS 1.2 the server checks the client's certificate before it sends its own Finished, so the
  // refusal arrives before the handshake can complete.
  Result tls12 = Fetch("localhost");
  EXPECT_EQ(tls12.handshakes, 0);
  EXPECT_EQ(tls12.failed, 1);
  server_.Stop();
  // TLS 1.3 checks the client's flight after the client is done: the
  // refusal may come as an alert after OnHandshakeDone.
  StartServer("localhost", {"-Verify", "1", "-tls1_3"});
  Result tls13 = Fetch("localhost");
  // The handshake count is left unchecked here; if it is 1, the refusal is picked up by the pump
  // that waits for the page.
  EXPECT_EQ(tls13.failed, 1);
  EXPECT_EQ(tls13.page.find("HTTP/1.0 200 ok"), std::string::npos);
}

// Turns a plain PEM key into a PKCS#8 one encrypted with AES-256-CBC, in memory, so the test needs
// no encrypted key on disk.
std::string EncryptedKey(const std::string& key_pem, const std::string& pass_phrase) {
  BIO* in = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  // Without a callback, OpenSSL takes a non-null last argument as the pass phrase and does not
  // prompt on the terminal.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, const_cast<char*>(""));
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_PKCS8PrivateKey(out, key, EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                const_cast<char*>(pass_phrase.c_str()));
  char* data = nullptr;
  long len = BIO_get_mem_data(out, &data);
  // `data` points into memory owned by `out`, so it has to be copied before the BIO is freed.
  std::string pem(data, static_cast<size_t>(len));
  BIO_free(out);
  EVP_PKEY_free(key);
  BIO_free(in);
  return pem;
}

// The accepted cases come last, so the credential left in place for the handshake below is a valid
// one.
TEST_F(TlsClientImplTest, CredentialSetterChecksWhatItIsGiven) {
  const std::string cert = hbtest::ReadFile(Cert("client"));
  const std::string key = hbtest::ReadFile(Key("client"));
  struct Case {
    const char* what;
    std::string cert;
    std::string key;
    std::string pass_phrase;
    bool accepted;
    const char* line;
  } cases[] = {
      {"garbage certificate", "not a certificate", key, "", false, "certificate does not parse"},
      {"garbage key", cert, "not a key", "", false, "key does not parse"},
      {"key of another certificate", cert, hbtest::ReadFile(Key("other")), "", false,
       "key values mismatch"},
      {"SHA-1 certificate", hbtest::ReadFile(Cert("client-sha1")),
       hbtest::ReadFile(Key("client-sha1")), "", false, "ca md too weak"},
      {"encrypted key, wrong phrase", cert, EncryptedKey(key, "phrase7"), "wrong", false,
       "key does not parse"},
      {"encrypted key, its phrase", cert, EncryptedKey(key, "phrase7"), "phrase7", true, ""},
      {"plain key", cert, key, "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hbtest::LogCapture capture;
    EXPECT_EQ(SetSSLClientCredential(c.cert, c.key, c.pass_phrase), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(capture.Count(3, c.line), 1);
    }
    // Checked for accepted and refused input alike: neither key text nor the correct phrase may
    // reach the log.
    for (const auto& entry : capture.Entries()) {
      EXPECT_EQ(entry.message.find("PRIVATE KEY"), std::string::npos);
      EXPECT_EQ(entry.message.find("phrase7"), std::string::npos);
    }
  }
  StartServer("localhost", {});
  // This connection builds the context. The same certificate and key that were accepted in the
  // last case are refused from here on.
  EXPECT_EQ(Fetch("localhost").failed, 0);
  hbtest::LogCapture capture;
  EXPECT_FALSE(SetSSLClientCredential(cert, key, ""));
  EXPECT_EQ(capture.Count(3, "the TLS context is already built"), 1);
}

TEST_F(TlsClientImplTest, EmptyWriteDoesNothing) {
  StartServer("localhost", {});
  TlsSocketHost host(server_.port());
  TLSClientImpl client(&host, "localhost");
  client.StartHandshake();
  host.PumpUntil(client, [&] { return host.handshakes > 0; });
  // Stops the test here if the handshake is not complete, because the writes below are meant for
  // an established session.
  ASSERT_EQ(host.handshakes, 1);
  // Neither an empty buffer nor a null pointer may be treated as a failure.
  client.Write(std::make_shared<std::vector<uint8_t>>());
  client.Write(nullptr);
  EXPECT_EQ(host.failed, 0);
}

}  // namespace
}  // namespace base::net
