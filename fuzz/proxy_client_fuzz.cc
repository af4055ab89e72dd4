// Arbitrary proxy answers, in arbitrary chunks, to the SOCKS5 and HTTP
// CONNECT clients: no crash, at most one outcome, and never more tunnel
// bytes than were fed.
//
// Input: one mode byte (bit 0: HTTP CONNECT, bit 1: with credentials), then
// chunks, each a length byte followed by up to that many bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/net/net_router/net_proxy_client.h"

namespace {

class CountingHost : public base::net::NetRouterClient::Host {
 public:
  void Send(std::shared_ptr<std::vector<uint8_t>> data) override {
    if (data == nullptr || data->empty()) __builtin_trap();
  }
  void OnFailed() override { ++outcomes; }
  void OnConnected() override { ++outcomes; }
  int outcomes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0];
  base::net::ProxyInfo info{(mode & 1) != 0 ? 2 : 1, "destination.test", 443, "", ""};
  if ((mode & 2) != 0) {
    info.user = "user";
    info.password = "password";
  }
  CountingHost host;
  std::unique_ptr<base::net::NetRouterClient> client = base::net::CreateProxyClient(&host, info);
  client->Connect();
  size_t fed = 0;
  size_t at = 1;
  while (at < size) {
    size_t len = data[at++];
    if (len > size - at) len = size - at;
    client->OnData(data + at, len);
    at += len;
    fed += len;
  }
  if (host.outcomes > 1) __builtin_trap();
  if (client->TakeTrailingBytes().size() > fed) __builtin_trap();
  return 0;
}
