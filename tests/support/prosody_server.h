#ifndef TESTS_SUPPORT_PROSODY_SERVER_H_
#define TESTS_SUPPORT_PROSODY_SERVER_H_

// prosody (Debian's package, never its service) as the XMPP peer of a test
// or benchmark, on one loopback client port it picks, with its
// configuration, data, pid file and admin socket in a temporary directory:
//
//   hbtest::ProsodyServer prosody;           // STARTTLS required
//   prosody.AddAccount("alice", password);   // registered before the start
//   ASSERT_TRUE(prosody.Start());
//   ... alice@localhost at 127.0.0.1:<prosody.port()> ...
//
// With TLS it requires STARTTLS with the test set's localhost certificate
// (trust ca.pem, through SSL_CERT_FILE or a CA file) and offers PLAIN over
// it beside SCRAM; without, PLAIN goes in the clear. It answers pings with
// empty results. Accounts are written as the server's own files (mode
// 0600), so no password is ever on a command line. Thread-compatible; Start
// and Stop on the test's own thread (PeerProcess).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/peer_process.h"
#include "tests/support/temp_dir.h"

namespace hbtest {

class ProsodyServer {
 public:
  struct Options {
    bool tls = true;
    // Mechanisms it must not offer, beside DIGEST-MD5 (which it never does).
    std::vector<std::string> disabled_mechanisms;
    // Off: every write leaves at once (TCP_NODELAY), not after the ACK of
    // the last one.
    bool nagle = true;
  };

  ProsodyServer() : ProsodyServer(Options{}) {}
  explicit ProsodyServer(Options options) : options_(std::move(options)) {}
  ~ProsodyServer() { Stop(); }
  ProsodyServer(const ProsodyServer&) = delete;
  ProsodyServer& operator=(const ProsodyServer&) = delete;

  // An account of the virtual host "localhost"; `user` is letters and
  // digits only.
  void AddAccount(const std::string& user, const std::string& password) {
    accounts_.emplace_back(user, password);
  }
  testing::AssertionResult Start();
  void Stop() { process_.Stop(); }

  uint16_t port() const { return process_.port(); }
  const std::string& dir() const { return dir_.path(); }
  std::string Output() const { return process_.Output(); }

 private:
  std::string Config(uint16_t port) const;
  // False unless every account file was written.
  bool RegisterAccounts() const;

  Options options_;
  std::vector<std::pair<std::string, std::string>> accounts_;
  TempDir dir_{"prosody"};
  std::string config_path_ = dir_.File("prosody.cfg.lua");
  PeerProcess process_;
};

}  // namespace hbtest

#endif  // TESTS_SUPPORT_PROSODY_SERVER_H_
