/*
 * Lays out a private nginx prefix, writes files under its document root and generates the
 * configuration that ties them together. Start leaves the launch, the choice of the HTTP port and
 * the retries to PeerProcess, and supplies a callback that settles both ports, writes nginx.conf
 * and returns the command line. Config reads the port fields, so it has to run after they are set.
 */
#include "tests/support/nginx_server.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace hbtest {
namespace {

std::string AccountName() {
  passwd* user = getpwuid(geteuid());
  return user != nullptr ? user->pw_name : "nobody";
}

std::string GroupName() {
  group* g = getgrgid(getegid());
  return g != nullptr ? g->gr_name : "nogroup";
}

}  // namespace

NginxServer::NginxServer() : NginxServer(Options{}) {}

// root_ is initialised from prefix_, so prefix_ must stay declared before it.
NginxServer::NginxServer(Options options)
    : options_(std::move(options)), root_(prefix_.File("html")) {
  std::filesystem::create_directories(root_);
  for (const char* dir : {"logs", "temp"}) std::filesystem::create_directories(prefix_.File(dir));
  // Workers run as the test account and must reach the document root.
  chmod(prefix_.path().c_str(), 0755);
}

NginxServer::~NginxServer() { Stop(); }

void NginxServer::WriteFile(const std::string& name, const std::string& contents) {
  std::filesystem::path path = std::filesystem::path(root_) / name;
  std::filesystem::create_directories(path.parent_path());
  hbtest::WriteFile(path.string(), contents);
}

void NginxServer::WritePatternFile(const std::string& name, size_t size) {
  std::filesystem::path path = std::filesystem::path(root_) / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // One 1 MiB block is filled and written over and over, so the pattern repeats at that distance.
  // Offsets 0, 1 and 2 hold 0, 131 and 6 (262 & 0xff). The i / 251 term shifts the sequence, which
  // would otherwise repeat every 256 bytes. A size of 2.5 MiB takes two full writes and a half
  // one; size 0 leaves an empty file.
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  for (size_t left = size; left > 0;) {
    size_t n = std::min(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

std::string NginxServer::Config() const {
  const std::string prefix = prefix_.path();
  const std::string certs = HB_TEST_CERT_DIR;
  std::string config;
  // In the foreground, the nginx master stays the very process that PeerProcess started and
  // watches.
  config += "daemon off;\nworker_processes 1;\n";
  // Takes effect when the master runs as root: the workers then switch to this account instead of
  // nginx's built-in default.
  config += "user " + AccountName() + " " + GroupName() + ";\n";
  config += "pid " + prefix + "/logs/nginx.pid;\n";
  config += "error_log " + prefix + "/logs/error.log info;\n";
  config += "events { worker_connections 512; }\n";
  config += "http {\n";
  config += "  access_log off;\n";
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    config += std::string("  ") + temp + "_temp_path " + prefix + "/temp/" + temp + ";\n";
  }
  config += "  types { text/plain txt; text/html html; application/octet-stream bin; }\n";
  config += "  default_type application/octet-stream;\n";
  config += "  sendfile on;\n  keepalive_requests 100000;\n";
  config += options_.http_directives;
  config += "  server {\n";
  config += "    listen 127.0.0.1:" + std::to_string(http_port_) + ";\n";
  config += "    listen 127.0.0.1:" + std::to_string(https_port_) + " ssl;\n";
  config += "    server_name localhost;\n";
  config += "    ssl_certificate " + certs + "/localhost.pem;\n";
  config += "    ssl_certificate_key " + certs + "/localhost.key;\n";
  config += "    root " + root_ + ";\n";
  config += options_.server_directives;
  config += "  }\n}\n";
  return config;
}

testing::AssertionResult NginxServer::Start() {
  const std::string conf = prefix_.File("nginx.conf");
  // Runs once for each port tried, so a retry rewrites the configuration with two new ports before
  // nginx starts again.
  return process_.Start(prefix_.path(), [&](uint16_t port) {
    // Both ports are bound by the master before it starts its worker, so
    // the HTTP port listening means the HTTPS one does too.
    http_port_ = port;
    https_port_ = PeerProcess::PickFreePort();
    hbtest::WriteFile(conf, Config());
    return std::vector<std::string>{
        "nginx", "-p", prefix_.path(), "-c", conf, "-e", prefix_.File("logs/error.log")};
  });
}

std::string NginxServer::ErrorLog() const { return ReadFile(prefix_.File("logs/error.log")); }

}  // namespace hbtest
