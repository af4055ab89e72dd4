#ifndef TESTS_SUPPORT_NGINX_SERVER_H_
#define TESTS_SUPPORT_NGINX_SERVER_H_

// nginx (Debian's package, never its service) as the HTTP and HTTPS peer of
// a test or benchmark, on loopback ports it picks, with a configuration it
// writes under a temporary prefix:
//
//   hbtest::NginxServer nginx;
//   nginx.WriteFile("a.txt", "hello");       // under the document root
//   ASSERT_TRUE(nginx.Start());
//   ... http://127.0.0.1:<nginx.http_port()>/a.txt,
//       https://localhost:<nginx.https_port()>/a.txt (localhost.pem) ...
//
// Options add directives to the http block and to the server block (the
// HTTP orders' locations). Thread-compatible; Start and Stop on the test's
// own thread (PeerProcess).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/peer_process.h"
#include "tests/support/temp_dir.h"

namespace hbtest {

class NginxServer {
 public:
  struct Options {
    std::string http_directives;    // inside http { }
    std::string server_directives;  // inside the server { }
  };

  NginxServer();
  explicit NginxServer(Options options);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // A file under the document root; `name` may hold directories.
  void WriteFile(const std::string& name, const std::string& contents);
  // A file of `size` bytes of a fixed pattern, written in blocks.
  void WritePatternFile(const std::string& name, size_t size);
  const std::string& root() const { return root_; }

  testing::AssertionResult Start();
  void Stop() { process_.Stop(); }

  uint16_t http_port() const { return http_port_; }
  uint16_t https_port() const { return https_port_; }
  // What nginx wrote to its error log.
  std::string ErrorLog() const;

 private:
  std::string Config() const;

  Options options_;
  TempDir prefix_;
  std::string root_;
  PeerProcess process_;
  uint16_t http_port_ = 0;
  uint16_t https_port_ = 0;
};

}  // namespace hbtest

#endif  // TESTS_SUPPORT_NGINX_SERVER_H_
