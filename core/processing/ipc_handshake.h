#ifndef CORE_PROCESSING_IPC_HANDSHAKE_H_
#define CORE_PROCESSING_IPC_HANDSHAKE_H_

// The four frames with which two channel ends log in, all of type 0 and
// flags 1 with a new id from the sender's counter:
//
//   1 hello        connecting end  u8 version 1, u8 encryptions offered (1)
//   2 negotiation  accepting end   u8 version 1, u8 offered AND supported,
//                                  string challenge (24 hex characters)
//   3 auth         connecting end  u8 version 1, u8 encryption 1,
//                                  string AES-256-CTR of the challenge
//   4 result       accepting end   u8 version 1, u8 the encryption of frame 3
//
// The cipher is keyed with the content key pair the host sets
// (util::crypto::SetContentKey), every time from its initial counter block.
// Both ends also check that the peer runs as the same user: the pair only
// proves that the peer knows it.
//
// Internal to the library. Any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/processing/ipc_message.h"

namespace base::processing::handshake {

inline constexpr uint32_t kType = 0;
inline constexpr uint8_t kVersion = 1;
inline constexpr uint8_t kEncryptionAesCtr = 1;
inline constexpr uint8_t kSupportedEncryptions = kEncryptionAesCtr;

std::shared_ptr<IPCMessage> MakeHello();
std::shared_ptr<IPCMessage> MakeNegotiation(uint8_t encryption, const std::string& challenge);
std::shared_ptr<IPCMessage> MakeAuth(const std::string& cipher_text);
std::shared_ptr<IPCMessage> MakeResult(uint8_t encryption);

// AES-256-CTR of `text` under the content key pair, the same length as the
// text; nothing when the host has set no pair. The cipher is its own
// inverse, so this also decrypts.
std::optional<std::string> ApplyContentCipher(const std::string& text);

}  // namespace base::processing::handshake

#endif  // CORE_PROCESSING_IPC_HANDSHAKE_H_
