#ifndef TESTS_SUPPORT_PROXY_PEERS_H_
#define TESTS_SUPPORT_PROXY_PEERS_H_

// The real proxies of the networking tests, started through PeerProcess on
// a loopback port it picks: microsocks (SOCKS5) and tinyproxy (HTTP
// CONNECT, the binary without the packaged service, in the foreground).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/peer_process.h"
#include "tests/support/temp_dir.h"

namespace hbtest {

// With a user, microsocks requires username/password authentication.
inline testing::AssertionResult StartMicrosocks(PeerProcess& proxy, const TempDir& dir,
                                                const std::string& user = "",
                                                const std::string& password = "") {
  return proxy.Start(dir.path(), [&](uint16_t port) {
    std::vector<std::string> argv{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)};
    if (!user.empty()) argv.insert(argv.end(), {"-u", user, "-P", password});
    return argv;
  });
}

// tinyproxy tunnels only to `connect_port`; with a user it asks for Basic
// credentials.
inline testing::AssertionResult StartTinyproxy(PeerProcess& proxy, const TempDir& dir,
                                               uint16_t connect_port, const std::string& user = "",
                                               const std::string& password = "") {
  return proxy.Start(dir.path(), [&](uint16_t port) {
    std::string config = "Listen 127.0.0.1\nPort " + std::to_string(port) +
                         "\nTimeout 600\nMaxClients 16\nLogLevel Info\nConnectPort " +
                         std::to_string(connect_port) + "\n";
    if (!user.empty()) config += "BasicAuth " + user + " " + password + "\n";
    WriteFile(dir.File("tinyproxy.conf"), config);
    return std::vector<std::string>{"tinyproxy", "-d", "-c", dir.File("tinyproxy.conf")};
  });
}

}  // namespace hbtest

#endif  // TESTS_SUPPORT_PROXY_PEERS_H_
