/*
 * Runs prosody as a test peer from files written into a temporary directory. Start makes the data
 * directory, then gives PeerProcess a callback that writes the configuration for the offered port
 * and one file per account, and returns the command line. These files must be in place before the
 * program launches, so an account added after Start gets no file until the next Start.
 */
#include "tests/support/prosody_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace hbtest {
namespace {

// Nothing is escaped, so the text must be free of quotes and backslashes.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string CertFile(const std::string& name) { return std::string(HB_TEST_CERT_DIR) + "/" + name; }

// Lua's long brackets hold any text but their own closing bracket.
std::string LuaString(const std::string& text) {
  // Adds equals signs until the closing bracket no longer occurs in the text: a]]b contains ]], so
  // level becomes = and the result is [=[a]]b]=].
  std::string level;
  while (text.find("]" + level + "]") != std::string::npos) level += "=";
  return "[" + level + "[" + text + "]" + level + "]";
}

// An account as internal_plain keeps it: data/<host>/accounts/<user>.dat.
bool WriteAccount(const std::string& path, const std::string& password) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string record = "return {\n\t[\"password\"] = " + LuaString(password) + ";\n};\n";
  bool written = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  // close stands first in the expression so that the descriptor is released even after a short
  // write.
  return close(fd) == 0 && written;
}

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
  // Starting with one entry lets each further one bring its own comma: disabling PLAIN gives
  // "DIGEST-MD5", "PLAIN".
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
  // Must stay last: in prosody's configuration, options after a VirtualHost line apply to that
  // host alone, while those above it are global.
  config += "VirtualHost \"localhost\"\n";
  return config;
}

bool ProsodyServer::RegisterAccounts() const {
  const std::string accounts = dir_.File("data/localhost/accounts");
  std::error_code error;
  std::filesystem::create_directories(accounts, error);
  if (error) return false;
  for (const auto& [user, password] : accounts_) {
    if (!WriteAccount(accounts + "/" + user + ".dat", password)) return false;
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
    // The callback runs again when a port is given up, so RegisterAccounts comes first to rewrite
    // the files each time, and an earlier failure still sticks.
    registered = RegisterAccounts() && registered;
    return std::vector<std::string>{"prosody", "--config", config_path_, "-F"};
  });
  if (!started) return started;
  // The callback can only return an argument list, so a failed write is reported here, after the
  // running server is stopped.
  if (!registered) {
    Stop();
    return testing::AssertionFailure() << "the account files could not be written";
  }
  return started;
}

}  // namespace hbtest
