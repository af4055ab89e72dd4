#include "core/processing/ipc_handshake.h"

#include "common/utils/content_key.h"
#include "common/utils/crypto_util.h"

namespace base::processing::handshake {
namespace {

std::shared_ptr<IPCMessage> MakeFrame(uint8_t encryption) {
  auto message = CreateIPCMessage(IPCMessage::Request(kType));
  message->WriteByte(kVersion);
  message->WriteByte(encryption);
  return message;
}

}  // namespace

std::shared_ptr<IPCMessage> MakeHello() { return MakeFrame(kSupportedEncryptions); }

std::shared_ptr<IPCMessage> MakeNegotiation(uint8_t encryption, const std::string& challenge) {
  auto message = MakeFrame(encryption);
  message->WriteString(challenge);
  return message;
}

std::shared_ptr<IPCMessage> MakeAuth(const std::string& cipher_text) {
  auto message = MakeFrame(kEncryptionAesCtr);
  message->WriteString(cipher_text);
  return message;
}

std::shared_ptr<IPCMessage> MakeResult(uint8_t encryption) { return MakeFrame(encryption); }

std::optional<std::string> ApplyContentCipher(const std::string& text) {
  auto pair = util::crypto::GetContentKey();
  if (!pair) return std::nullopt;
  std::string out(text.size(), '\0');
  if (text.empty()) return out;
  int length = util::crypto::EncryptCTR(
      reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()),
      reinterpret_cast<const uint8_t*>(pair->key.data()),
      reinterpret_cast<const uint8_t*>(pair->iv.data()), reinterpret_cast<uint8_t*>(out.data()));
  if (length != static_cast<int>(text.size())) return std::nullopt;
  return out;
}

}  // namespace base::processing::handshake
