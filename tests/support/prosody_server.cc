#include "tests/support/prosody_server.h"

#include <sys/stat.h>

namespace hbtest {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string CertFile(const std::string& name) { return std::string(HB_TEST_CERT_DIR) + "/" + name; }

}  // namespace

std::string ProsodyServer::Config(uint16_t port) const {
  const std::string dir = dir_.path();
  std::string config = "run_as_root = true\ninterfaces = { \"127.0.0.1\" }\n";
  config += "c2s_ports = { " + std::to_string(port) + " }\n";
  config += "s2s_ports = { }\nc2s_direct_tls_ports = { }\nhttp_ports = { }\nhttps_ports = { }\n";
  config += "pidfile = " + Quoted(dir + "/prosody.pid") + "\n";
  config += "data_path = " + Quoted(dir + "/data") + "\n";
  config += "admin_socket = " + Quoted(dir + "/admin.sock") + "\n";
  config += "log = { { levels = { min = \"info\" }, to = \"console\" } }\n";
  config += "authentication = \"internal_plain\"\n";
  if (!options_.nagle) config += "network_settings = { nagle = false }\n";
  std::string disabled = "\"DIGEST-MD5\"";
  for (const auto& mechanism : options_.disabled_mechanisms) disabled += ", " + Quoted(mechanism);
  config += "disable_sasl_mechanisms = { " + disabled + " }\n";
  if (options_.tls) {
    config += "modules_enabled = { \"tls\", \"saslauth\", \"ping\", \"roster\", \"disco\" }\n";
    config += "modules_disabled = { \"s2s\", \"offline\", \"c2s_direct_tls\" }\n";
    config += "c2s_require_encryption = true\n";
    config += "ssl = { certificate = " + Quoted(CertFile("localhost.pem")) +
              "; key = " + Quoted(CertFile("localhost.key")) + " }\n";
  } else {
    config += "modules_enabled = { \"saslauth\", \"ping\", \"roster\", \"disco\" }\n";
    config += "modules_disabled = { \"tls\", \"s2s\", \"offline\", \"c2s_direct_tls\" }\n";
    config += "c2s_require_encryption = false\nallow_unencrypted_plain_auth = true\n";
  }
  config += "VirtualHost \"localhost\"\n";
  return config;
}

bool ProsodyServer::RegisterAccounts() const {
  for (const auto& [user, password] : accounts_) {
    if (PeerProcess::RunToEnd({"prosodyctl", "--config", config_path_, "register", user,
                               "localhost", password}) != 0) {
      return false;
    }
  }
  return true;
}

testing::AssertionResult ProsodyServer::Start() {
  if (PeerProcess::FindProgram("prosody").empty()) {
    return testing::AssertionFailure() << "prosody is not installed (scripts/install-deps.sh)";
  }
  mkdir(dir_.File("data").c_str(), 0700);
  bool registered = true;
  testing::AssertionResult started = process_.Start(dir_.path(), [&](uint16_t port) {
    WriteFile(config_path_, Config(port));
    registered = RegisterAccounts() && registered;
    return std::vector<std::string>{"prosody", "--config", config_path_, "-F"};
  });
  if (!started) return started;
  if (!registered) {
    Stop();
    return testing::AssertionFailure() << "prosodyctl register failed";
  }
  return started;
}

}  // namespace hbtest
