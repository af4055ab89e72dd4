// Any text as a DIGEST-MD5 challenge, raw or Base64: the values taken at their
// offsets never read past the text, and every response stays well formed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/utils/crypto_util.h"
#include "core/xmpp/xmpp_sasl_handler.h"
#include "core/xmpp/xmpp_sasl_internal.h"

namespace {

class FuzzSasl : public base::xmpp::XmppSaslHandler {
 public:
  FuzzSasl() : XmppSaslHandler("user@example.org/r", "password") {}
  int SendSaslData(std::shared_ptr<base::xmpp::Stanza> stanza) override {
    if (stanza->Name() != "response" && stanza->Name() != "auth") __builtin_trap();
    return 0;
  }
  void OnSaslFailed(int code, const char*) override {
    if (code != 300) __builtin_trap();
  }
  void OnSaslSuccess() override { __builtin_trap(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& key : {std::string("realm="), std::string("nonce=")}) {
    size_t pos = text.find(key);
    if (pos == std::string::npos) continue;
    std::string value = base::xmpp::internal::SaslDirectiveValue(text, pos, key.size(), true);
    if (value.size() > text.size()) __builtin_trap();
  }
  FuzzSasl sasl;
  sasl.StartAuth(base::xmpp::XmppSaslHandler::kDigestMd5);
  sasl.HandleChallenge(util::crypto::Encode64(text));
  sasl.HandleChallenge(text);
  return 0;
}
