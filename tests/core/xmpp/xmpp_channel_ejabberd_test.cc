// The client channel against ejabberd from Debian, started by the test on
// loopback ports with its files in the test's directory: STARTTLS required,
// PLAIN disabled so DIGEST-MD5 is the mechanism, and the server pinging its
// clients every 2 s with a kill after 2 s without an answer.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/xmpp/xmpp_channel_client_impl.h"
#include "tests/core/threading/running_looper.h"
#include "tests/core/xmpp/xmpp_test_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace base::xmpp {
namespace {

// The end of the test searches the log for this exact text, so it must be a string that nothing
// else would log by chance.
constexpr char kPassword[] = "digest-Pa55";
// Passed to the channel as its connection type. It has to be a type that can start TLS on an open
// connection, because the server requires STARTTLS.
constexpr int kTlsTcp = 3;

// Keeps the states as integers, in order of arrival, so that a test can compare the whole history
// with a vector. Stanzas are dropped.
class RecordingDelegate : public XmppChannelClient::Delegate {
 public:
  void OnStateChanged(XmppState state) override { states.Add(static_cast<int>(state)); }
  void OnStanzaReceived(std::shared_ptr<Stanza>) override {}
  hbtest::Recorder<int> states;
};

class EjabberdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion in SetUp skips the test body, but gtest still calls TearDown.
    ASSERT_FALSE(hbtest::PeerProcess::FindProgram("ejabberdctl").empty())
        << "ejabberd is not installed";
    // OpenSSL takes its default trusted certificates from this variable, so it has to be set
    // before the channel opens a TLS connection.
    setenv("SSL_CERT_FILE", hbtest::TestCert("ca.pem").c_str(), 1);
    // The record lives in static storage and the lambda below copies only the pointer, so no other
    // getpw call may come in between.
    passwd* user = getpwnam("ejabberd");
    ASSERT_NE(user, nullptr) << "no ejabberd user";
    const std::string dir = dir_.path();
    for (const char* sub : {"/conf", "/spool", "/logs"}) mkdir((dir + sub).c_str(), 0700);
    hbtest::WriteFile(dir + "/conf/server.pem",
                      hbtest::ReadFile(hbtest::TestCert("localhost.pem")) +
                          hbtest::ReadFile(hbtest::TestCert("localhost.key")));
    // Chosen before Start, because the callback runs WriteConfig, which puts this second port into
    // the Erlang node's settings.
    dist_port_ = hbtest::PeerProcess::PickFreePort();
    // The callback turns the port it is given into config files and returns the command line to
    // run.
    ASSERT_TRUE(server_.Start(dir, [&, user](uint16_t port) {
      port_ = port;
      WriteConfig(port);
      // Runs after WriteConfig so that the new config files change owner too. The iterator does
      // not visit the directory itself, hence the separate chown below.
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        chown(entry.path().c_str(), user->pw_uid, user->pw_gid);
      }
      chown(dir.c_str(), user->pw_uid, user->pw_gid);
      return Ctl({"foreground"});
    }));
    // A second ejabberdctl talks to the node that is already running, so this can only come after
    // Start has succeeded.
    ASSERT_EQ(hbtest::PeerProcess::RunToEnd(Ctl({"register", "alice", "localhost", kPassword})), 0);
  }
  void TearDown() override {
    // The channel was created on the looper thread and is destroyed there too, before the server
    // goes away.
    runner_.RunSync([&] { channel_.reset(); });
    // A signal to ejabberdctl would leave the Erlang node running.
    hbtest::PeerProcess::RunToEnd(Ctl({"stop"}));
    server_.Stop();
  }

  // Every command carries the same three directories, so register and stop read the same node name
  // as the server that was started.
  std::vector<std::string> Ctl(std::vector<std::string> command) {
    const std::string dir = dir_.path();
    std::vector<std::string> argv{"ejabberdctl",  "--config-dir", dir + "/conf", "--spool",
                                  dir + "/spool", "--logs",       dir + "/logs"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  }
  void WriteConfig(uint16_t port) {
    const std::string dir = dir_.path();
    // The port makes the node name distinct: port 40001 gives hbtest40001@localhost, which does
    // not clash with a node on another port.
    hbtest::WriteFile(dir + "/conf/ejabberdctl.cfg",
                      "ERLANG_NODE=hbtest" + std::to_string(port) +
                          "@localhost\n"
                          "INET_DIST_INTERFACE=127.0.0.1\nERL_DIST_PORT=" +
                          std::to_string(dist_port_) + "\n");
    // Passwords are stored in plain form because DIGEST-MD5 cannot be verified from a SCRAM hash.
    hbtest::WriteFile(
        dir + "/conf/ejabberd.yml",
        "hosts:\n  - localhost\nloglevel: info\ncertfiles:\n  - " + dir +
            "/conf/server.pem\nlisten:\n  -\n    port: " + std::to_string(port) +
            "\n    ip: \"127.0.0.1\"\n    module: ejabberd_c2s\n    starttls_required: true\n"
            "auth_method: internal\nauth_password_format: plain\n"
            "disable_sasl_mechanisms: [\"PLAIN\"]\nmodules:\n  mod_ping:\n"
            "    send_pings: true\n    ping_interval: 2\n    ping_ack_timeout: 2\n"
            "    timeout_action: kill\n  mod_roster: {}\n  mod_disco: {}\n");
  }

  // Members are destroyed in reverse order, so the directory outlives the server process that
  // works in it.
  hbtest::TempDir dir_;
  hbtest::PeerProcess server_;
  uint16_t port_ = 0;
  uint16_t dist_port_ = 0;
  hbtest::RunningLooper runner_;
  RecordingDelegate delegate_;
  std::unique_ptr<XmppChannelClientImpl> channel_;
};

TEST_F(EjabberdTest, DigestMd5LoginStaysConnectedThroughServerPings) {
  // Created before Connect, because the mechanisms the server offers are logged during login.
  hbtest::LogCapture capture;
  runner_.RunSync([&] {
    channel_ = std::make_unique<XmppChannelClientImpl>("127.0.0.1", port_, &delegate_, nullptr,
                                                       nullptr, kTlsTcp, nullptr);
    EXPECT_TRUE(channel_->Connect("alice@localhost/desk", kPassword));
  });
  ASSERT_TRUE(delegate_.states.WaitForCount(1));
  // Exactly one state change is expected, so a drop followed by a reconnect would show up as extra
  // entries.
  ASSERT_EQ(delegate_.states.values(), std::vector<int>{1});
  // PLAIN is off: the login went through DIGEST-MD5, the one usable.
  EXPECT_TRUE(capture.Contains(6, "<mechanism>DIGEST-MD5</mechanism>"));
  EXPECT_FALSE(capture.Contains(6, "<mechanism>PLAIN</mechanism>"));
  // Server pings arrive every 2 s; each is answered, or the server kills us.
  auto server_pings = [&] {
    int n = 0;
    for (const auto& entry : capture.Entries()) {
      const std::string& m = entry.message;
      if (m.starts_with("============= On Xmpp Received") &&
          m.find("urn:xmpp:ping") != std::string::npos &&
          m.find("type='get'") != std::string::npos) {
        ++n;
      }
    }
    return n;
  };
  // With pings every 2 s and a 2 s limit, an unanswered first ping would end the connection at
  // about 4 s, while the fourth ping comes at about 8 s.
  ASSERT_TRUE(hbtest::WaitUntil([&] { return server_pings() >= 4; }));
  EXPECT_EQ(delegate_.states.values(), std::vector<int>{1}) << "still Connected";
  XmppState state = XmppState::Disconnected;
  runner_.RunSync([&] { state = channel_->GetState(); });
  EXPECT_EQ(state, XmppState::Connected);
  for (const auto& entry : capture.Entries()) {
    EXPECT_EQ(entry.message.find(kPassword), std::string::npos);
  }
}

}  // namespace
}  // namespace base::xmpp
