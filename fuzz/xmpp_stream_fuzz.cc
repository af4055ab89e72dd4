// Any server bytes in any chunking, plain or through the capped inflater of a
// compressed stream, into the stream reader and the stream handler's routing.
// The first byte picks the mode and the chunk sizes; a Restart comes after
// every failed chunk, as the channel does at its next stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/xmpp/xmpp_compression_handler.h"
#include "core/xmpp/xmpp_constants.h"
#include "core/xmpp/xmpp_stream_handler.h"
#include "core/xmpp/xmpp_stream_reader.h"

namespace {

class FuzzStream : public base::xmpp::XmppStreamHandler,
                   public base::xmpp::XmppStreamReader::Handler {
 public:
  FuzzStream() : XmppStreamHandler(base::xmpp::kXmlnsClient, "en") {}
  int SendStreamData(const std::string&) override { return 0; }
  void OnStreamError(int code) override {
    if (code < 100 || (code > 125 && code != 300 && code != 999)) __builtin_trap();
  }
  void HandleStreamFeatures(int features, std::shared_ptr<base::xmpp::Stanza> element) override {
    if (!element) __builtin_trap();
  }
  void HandleTlsStreamHandshake() override {}
  bool HandleCompressionStanza(std::shared_ptr<base::xmpp::Stanza> s) override { return !!s; }
  bool HandleSaslStanza(std::shared_ptr<base::xmpp::Stanza> s) override { return !!s; }
  bool HandleBindStanza(std::shared_ptr<base::xmpp::Stanza> s) override { return !!s; }
  bool HandleSessionStanza(std::shared_ptr<base::xmpp::Stanza> s) override { return !!s; }
  void OnStreamStanza(std::shared_ptr<base::xmpp::Stanza> stanza) override {
    ProcessStream(stanza);
    stanza->ToXml();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const bool compressed = mode & 1;
  size_t chunk = (mode >> 1) + 1;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  FuzzStream stream;
  base::xmpp::XmppStreamReader reader(&stream);
  auto inflater = base::xmpp::CreateStreamCompressor();
  for (size_t at = 0; at < rest.size(); at += chunk) {
    std::string piece = rest.substr(at, chunk);
    if (compressed) {
      std::string plain;
      if (!inflater->Decompress(piece, &plain)) return 0;  // the channel ends here
      if (plain.size() > base::xmpp::kMaxInflatedChunk) __builtin_trap();
      piece = std::move(plain);
    }
    if (reader.Feed(piece) != 0) reader.Restart();
  }
  return 0;
}
