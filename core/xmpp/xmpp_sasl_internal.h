#ifndef CORE_XMPP_XMPP_SASL_INTERNAL_H_
#define CORE_XMPP_XMPP_SASL_INTERNAL_H_

// Test seams of the SASL step, internal to the library (tests reach them
// through the static archive). Any thread.

#include <string>

namespace base::xmpp::internal {

// A fixed DIGEST-MD5 client nonce for the next challenges; empty restores
// the random one. For tests only.
void SetSaslClientNonceForTesting(const std::string& cnonce);
// The client nonce of one challenge: the fixed one, or 32 random hex digits.
std::string NextSaslClientNonce();

// The value that follows `key` (such as "realm=") after its opening quote,
// up to the closing double quote; `skip_escaped` passes over quotes behind
// a backslash. Empty when fewer characters follow than the quote takes.
std::string SaslDirectiveValue(const std::string& text, size_t key_pos, size_t key_size,
                               bool skip_escaped);

}  // namespace base::xmpp::internal

#endif  // CORE_XMPP_XMPP_SASL_INTERNAL_H_
