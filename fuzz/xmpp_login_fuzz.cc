// Any server bytes, in any chunking, into the stream reader and a login
// negotiator whose client reports TLS done when asked. Feeding stops once the
// login has ended, as the channel releases the negotiator then. Nothing is
// sent after the end, and no auth element before TLS.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/xmpp/xmpp_auth_handler_impl.h"
#include "core/xmpp/xmpp_stream_reader.h"

namespace {

class FuzzClient : public base::xmpp::XmppAuthHandler::Client,
                   public base::xmpp::XmppStreamReader::Handler {
 public:
  int SendData(const std::string& data, const std::string& stage) override {
    if (ended) __builtin_trap();
    if (!tls && (stage == "auth.sals" || stage == "auth.compression")) __builtin_trap();
    return 0;
  }
  int StartTls() override {
    tls_asked = true;
    return 0;
  }
  void OnCompressionEnabled(int) override {}
  void OnAuthDone(std::string, std::map<std::string, std::string>) override { ended = true; }
  void OnAuthFailed(base::xmpp::XmppErrCode, const char*) override { ended = true; }
  void RestartStreamReader() override { reader.Restart(); }
  void OnStreamStanza(std::shared_ptr<base::xmpp::Stanza> stanza) override {
    if (!ended) negotiator->HandleStanza(std::move(stanza));
  }

  base::xmpp::XmppStreamReader reader{this};
  base::xmpp::XmppAuthHandlerImpl* negotiator = nullptr;
  bool tls = false;
  bool tls_asked = false;
  bool ended = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = data[0] + 1;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  FuzzClient client;
  base::xmpp::XmppAuthHandlerImpl negotiator("user@localhost/r", "password", &client);
  client.negotiator = &negotiator;
  negotiator.Start();
  for (size_t at = 0; at < rest.size() && !client.ended; at += chunk) {
    if (client.reader.Feed(rest.substr(at, chunk)) != 0) client.reader.Restart();
    if (client.tls_asked && !client.tls && !client.ended) {
      client.tls = true;
      negotiator.OnTlsHandshakeDone();
    }
  }
  return 0;
}
