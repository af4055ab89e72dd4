// Arbitrary bytes, in arbitrary chunks, to a TLS client that has sent its
// ClientHello: no crash and at most one failure report.
//
// Input: chunks, each a length byte followed by up to that many bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/net/tls_client_impl.h"

namespace {

class CountingHost : public base::net::SSLClient::Host {
 public:
  void SendCipherData(std::shared_ptr<std::vector<uint8_t>> data) override {
    if (data == nullptr || data->empty() || data->size() > 16384) __builtin_trap();
  }
  void OnHandshakeDone() override { ++handshakes; }
  void OnPlainData(std::shared_ptr<std::vector<uint8_t>> data) override {
    if (handshakes == 0) __builtin_trap();
  }
  void OnFailed() override { ++ends; }
  void OnPeerClosed() override { ++ends; }
  int handshakes = 0;
  int ends = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CountingHost host;
  base::net::TLSClientImpl client(&host, "server.test");
  client.StartHandshake();
  size_t at = 0;
  while (at < size) {
    size_t len = data[at++];
    if (len > size - at) len = size - at;
    client.Feed(data + at, len);
    at += len;
  }
  if (host.ends > 1 || host.handshakes > 1) __builtin_trap();
  return 0;
}
