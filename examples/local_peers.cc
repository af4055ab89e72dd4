/*
 * Fills the SessionContext with the servers that the steps talk to, either from the options or
 * from an nginx and a prosody started here. The web and the XMPP half are decided separately, so a
 * session can mix a local peer with a remote one. A local peer gets its files or accounts before
 * it starts, and its address enters the context only after a successful start; an address left
 * empty is how later steps learn that the server is missing.
 */
#include "examples/local_peers.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "common/utils/crypto_util.h"
#include "tests/support/nginx_server.h"
#include "tests/support/prosody_server.h"

namespace example {
namespace {

constexpr size_t kDownloadSize = 4 << 20;
constexpr char kPage[] = "Hello from the example host's own nginx.\n";

// Numbered lines, each with a random part: nothing on the way can shortcut
// the transfer, and the zip of step 6 still has something to compress.
std::string DownloadContents() {
  std::string text;
  text.reserve(kDownloadSize + 64);
  std::mt19937_64 random(std::random_device{}());
  char line[64];
  for (unsigned n = 0; text.size() < kDownloadSize; ++n) {
    // Each line is 54 characters, so it fits the buffer. 77672 lines make 4194288 bytes, the next
    // one overshoots the target, and the resize below cuts it to its first 16 characters. The
    // extra 64 bytes reserved absorb the overshoot without a reallocation.
    std::snprintf(line, sizeof(line), "example host download, line %07u, %016llx\n", n,
                  static_cast<unsigned long long>(random()));
    text += line;
  }
  text.resize(kDownloadSize);
  return text;
}

// The local peers' certificate comes from the test CA; TLS trusts the
// system store, which SSL_CERT_FILE extends (the system's directory stays).
void TrustTestCa() { setenv("SSL_CERT_FILE", HB_TEST_CERT_DIR "/ca.pem", 1); }

// Without a slash, find gives npos and substr returns the whole string; user@host/phone becomes
// user@host.
std::string BareJid(const std::string& jid) { return jid.substr(0, jid.find('/')); }

}  // namespace

LocalPeers::LocalPeers() = default;

// Defined here, where the two server classes are complete types, as the unique_ptr members need to
// destroy them; the header only declares the classes.
LocalPeers::~LocalPeers() { Stop(); }

void LocalPeers::Start(const SessionOptions& options, SessionContext* context, std::FILE* out) {
  if (options.http_url.empty()) {
    StartNginx(context, out);
  } else {
    // download_md5 stays empty on this path, so step 5 compares with the MD5 of the page body
    // instead.
    context->page_url = options.http_url;
    context->download_url = options.http_url;
  }
  if (options.xmpp_host.empty()) {
    StartProsody(context, out);
  } else {
    context->xmpp_host = options.xmpp_host;
    context->xmpp_port = options.xmpp_port;
    // One account logs in twice, and the differing resources keep the two sessions apart.
    context->first = {BareJid(options.jid) + "/example-a", options.password};
    context->second = {BareJid(options.jid) + "/example-b", options.password};
  }
}

void LocalPeers::StartNginx(SessionContext* context, std::FILE* out) {
  // This changes the environment, which is not safe beside threads reading it; RunSession calls
  // Start before step 1 creates the looper threads.
  TrustTestCa();
  nginx_ = std::make_unique<hbtest::NginxServer>();
  nginx_->WriteFile("hello.txt", kPage);
  const std::string download = DownloadContents();
  nginx_->WriteFile("session.bin", download);
  testing::AssertionResult started = nginx_->Start();
  if (!started) {
    std::fprintf(out, "local nginx did not start: %s\n", started.message());
    nginx_.reset();
    return;
  }
  const std::string https = "https://localhost:" + std::to_string(nginx_->https_port());
  context->page_url = https + "/hello.txt";
  context->download_url = https + "/session.bin";
  context->download_md5 = util::crypto::Md5(download.data(), download.size());
  std::fprintf(out, "local nginx: http 127.0.0.1:%u, https localhost:%u, files in %s\n",
               nginx_->http_port(), nginx_->https_port(), nginx_->root().c_str());
}

void LocalPeers::StartProsody(SessionContext* context, std::FILE* out) {
  TrustTestCa();
  prosody_ = std::make_unique<hbtest::ProsodyServer>();
  // Fresh passwords every run; they live only in prosody's account files.
  context->first = {"alice@localhost/example", util::crypto::RandomBytes(12)};
  context->second = {"bob@localhost/example", util::crypto::RandomBytes(12)};
  prosody_->AddAccount("alice", context->first.password);
  prosody_->AddAccount("bob", context->second.password);
  testing::AssertionResult started = prosody_->Start();
  if (!started) {
    std::fprintf(out, "local prosody did not start: %s\n", started.message());
    prosody_.reset();
    return;
  }
  context->xmpp_host = "localhost";
  context->xmpp_port = prosody_->port();
  std::fprintf(out, "local prosody: localhost:%u (STARTTLS), accounts alice and bob, files in %s\n",
               prosody_->port(), prosody_->dir().c_str());
}

void LocalPeers::Stop() {
  // Both pointers are null after the first call, so the destructor can repeat the explicit Stop of
  // RunSession.
  if (nginx_) nginx_->Stop();
  if (prosody_) prosody_->Stop();
  nginx_.reset();
  prosody_.reset();
}

}  // namespace example
