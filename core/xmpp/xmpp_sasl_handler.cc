/*
 * Runs the client side of a SASL login from mechanism choice to outcome. The offered mechanisms
 * become a bit mask, SelectMechanism picks one bit, and StartAuth sends the opening element and
 * records the choice, which HandleChallenge later depends on. HandleStanza then routes each reply
 * to a further response or to one of the outcome callbacks. For DIGEST-MD5 the values of the first
 * response are kept, because the server's proof in the next challenge is checked against them.
 */
#include "core/xmpp/xmpp_sasl_handler.h"

#include <map>
#include <mutex>

#include "common/log/logging.h"
#include "common/utils/crypto_util.h"
#include "core/xmpp/md5.h"
#include "core/xmpp/xmpp_constants.h"
#include "core/xmpp/xmpp_sasl_internal.h"

namespace base::xmpp {
namespace {

constexpr int kNoUsableMechanism = 301;
constexpr int kNotAccepted = 300;
constexpr int kUnknownCondition = 399;

// Conditions missing from this table are reported as 399, the starting value in GetSaslError.
const std::map<std::string, int>& ConditionCodes() {
  static const std::map<std::string, int> codes = {
      {"aborted", 302},           {"incorrect-encoding", 303},     {"invalid-authzid", 304},
      {"invalid-mechanism", 305}, {"malformed-request", 306},      {"mechanism-too-weak", 307},
      {"not-authorized", 308},    {"temporary-auth-failure", 309}, {"not-acceptable", 311},
      {"not-allowed", 341},
  };
  return codes;
}

const std::map<std::string, int>& MechanismBits() {
  static const std::map<std::string, int> bits = {
      {"PLAIN", XmppSaslHandler::kPlain},
      {"DIGEST-MD5", XmppSaslHandler::kDigestMd5},
      {"SCRAM-SHA-1", XmppSaslHandler::kScramSha1},
      {"SCRAM-SHA-1-PLUS", XmppSaslHandler::kScramSha1Plus},
      {"ANONYMOUS", XmppSaslHandler::kAnonymous},
      {"EXTERNAL", XmppSaslHandler::kExternal},
      {"GSSAPI", XmppSaslHandler::kGssapi},
      {"NTLM", XmppSaslHandler::kNtlm},
  };
  return bits;
}

// Guards the string of FixedNonce, which is process-wide and not tied to a handler; take it before
// touching that reference.
std::mutex& NonceMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& FixedNonce() {
  static std::string nonce;
  return nonce;
}

// Hashes the parts as if joined into one string. Init first drops earlier input, so one MD5 object
// can serve several hashes in a row.
std::string HexMd5(MD5& md5, std::initializer_list<std::string> parts) {
  md5.Init();
  for (const auto& part : parts) md5.Update(part);
  return md5.HexDigest();
}

}  // namespace

namespace internal {

void SetSaslClientNonceForTesting(const std::string& cnonce) {
  std::lock_guard<std::mutex> lock(NonceMutex());
  FixedNonce() = cnonce;
}

std::string NextSaslClientNonce() {
  {
    std::lock_guard<std::mutex> lock(NonceMutex());
    // The returned copy is made before the lock is released, so a concurrent change of the fixed
    // nonce cannot disturb it.
    if (!FixedNonce().empty()) return FixedNonce();
  }
  return util::crypto::Random();
}

std::string SaslDirectiveValue(const std::string& text, size_t key_pos, size_t key_size,
                               bool skip_escaped) {
  // For realm="a.org" with key_pos 0 and key_size 6, start is 7 and the scan stops at the quote at
  // 12, giving a.org. Without a closing quote the value runs to the end of the text.
  size_t start = key_pos + key_size + 1;  // past the opening quote
  if (start >= text.size()) return std::string();
  size_t end = start;
  for (; end < text.size(); ++end) {
    if (text[end] != '"') continue;
    // Looking one character back is in range even on the first pass, as start is at least 1.
    if (!skip_escaped || text[end - 1] != '\\') break;
  }
  return text.substr(start, end - start);
}

}  // namespace internal

XmppSaslHandler::XmppSaslHandler(const std::string& jid, const std::string& password,
                                 bool login_without_tls_allowed)
    : jid_(jid),
      password_(password),
      allowed_mechanisms_(kPlain | kDigestMd5),
      login_without_tls_allowed_(login_without_tls_allowed) {}

XmppSaslHandler::~XmppSaslHandler() = default;

// Unknown names add nothing and duplicates change nothing, since bits are combined with OR. PLAIN
// together with SCRAM-SHA-1 gives 1 | 4 = 5; a null element gives 0.
int XmppSaslHandler::ParseMechanisms(std::shared_ptr<Stanza> mechanisms) {
  if (!mechanisms) return 0;
  int mask = 0;
  for (const auto& child : mechanisms->children()) {
    if (child->Name() != "mechanism") continue;
    auto it = MechanismBits().find(child->CData());
    if (it != MechanismBits().end()) mask |= it->second;
  }
  return mask;
}

// PLAIN wins over DIGEST-MD5 when both are usable. With a server mask of 5 and the allowed mask of
// 3, only PLAIN (1) remains; if there is neither TLS nor the host's permission, the result is 0.
int XmppSaslHandler::SelectMechanism(int server_mechanisms, bool tls) {
  int usable = allowed_mechanisms_ & server_mechanisms;
  if ((usable & kPlain) && (tls || login_without_tls_allowed_)) return kPlain;
  if (usable & kDigestMd5) return kDigestMd5;
  return 0;
}

std::shared_ptr<Stanza> XmppSaslHandler::MakeSaslElement(const std::string& name) const {
  return std::make_shared<Stanza>(name, kAttrXmlns, kXmlnsSasl);
}

int XmppSaslHandler::StartAuth(int mechanism) {
  auto auth = MakeSaslElement("auth");
  // Recorded before sending, so that a challenge arriving in answer finds the mechanism already
  // set.
  mechanism_ = mechanism;
  if (mechanism == kPlain) {
    auth->AddAttribute("mechanism", "PLAIN");
    std::string payload;
    // The payload is an empty authorization identity, the user name and the password, separated by
    // NUL bytes. These are pushed as single characters because a C string literal would end at the
    // NUL.
    payload.push_back('\0');
    payload.append(jid_.Name()).push_back('\0');
    payload.append(password_);
    auth->AddCData(util::crypto::Encode64(payload));
  } else if (mechanism == kDigestMd5) {
    // No initial data goes with DIGEST-MD5; the credentials are first used when the server's
    // challenge brings a nonce.
    auth->AddAttribute("mechanism", "DIGEST-MD5");
  } else {
    return kNoUsableMechanism;
  }
  return SendSaslData(std::move(auth));
}

bool XmppSaslHandler::HandleStanza(std::shared_ptr<Stanza> stanza) {
  if (!stanza) return false;
  const std::string name = stanza->Name();
  if (name == "challenge") {
    HandleChallenge(stanza->CData());
  } else if (name == "success") {
    if (HandleSuccess(stanza->CData())) {
      OnSaslSuccess();
    } else {
      OnSaslFailed(kNotAccepted, "");
    }
  } else if (name == "failure") {
    int code = kUnknownCondition;
    std::string message;
    GetSaslError(stanza, &code, &message);
    OnSaslFailed(code, message.c_str());
  } else {
    return false;
  }
  return true;
}

// DIGEST-MD5 takes two rounds. The first challenge is answered with the computed digest; the
// second starts with "rspauth" and, if its proof matches, is acknowledged with a response element
// that has no content.
void XmppSaslHandler::HandleChallenge(const std::string& text) {
  const std::string challenge = util::crypto::Decode64(text);
  auto response = MakeSaslElement("response");
  if (mechanism_ != kDigestMd5) {
    OnSaslFailed(kNoUsableMechanism, "");
    return;
  }
  if (challenge.starts_with("rspauth")) {
    if (!CheckServerProof(challenge)) {
      OnSaslFailed(kNotAccepted, "");
      return;
    }
  } else {
    std::string answer = DigestResponse(challenge);
    if (answer.empty()) return;  // no nonce: ignored
    response->AddCData(util::crypto::Encode64(answer));
  }
  int code = SendSaslData(std::move(response));
  if (code != 0) OnSaslFailed(code, "");
}

// Recomputes the digest with the stored values, but with ":xmpp/" and the server where the
// client's own hash has "AUTHENTICATE:" in front. A challenge without "=" yields an empty proof,
// which cannot equal a hex digest.
bool XmppSaslHandler::CheckServerProof(const std::string& challenge) {
  size_t equals = challenge.find('=');
  std::string proof = equals == std::string::npos ? std::string() : challenge.substr(equals + 1);
  MD5 md5;
  std::string ha2 = HexMd5(md5, {":xmpp/", jid_.Server()});
  std::string expected =
      HexMd5(md5, {digest_ha1_, ":", digest_nonce_, ":00000001:", digest_cnonce_, ":auth:", ha2});
  return proof == expected;
}

std::string XmppSaslHandler::DigestResponse(const std::string& challenge) {
  size_t nonce_pos = challenge.find("nonce=");
  if (nonce_pos == std::string::npos) return std::string();
  size_t realm_pos = challenge.find("realm=");
  // A challenge that names no realm is answered with the server part of the JID, and the same
  // realm goes into both the hash and the response text.
  const std::string realm = realm_pos == std::string::npos
                                ? jid_.Server()
                                : internal::SaslDirectiveValue(challenge, realm_pos, 6, false);
  const std::string nonce = internal::SaslDirectiveValue(challenge, nonce_pos, 6, true);
  const std::string cnonce = internal::NextSaslClientNonce();
  const std::string digest_uri = "xmpp/" + jid_.Server();

  MD5 md5;
  md5.Update(jid_.Name());
  md5.Update(":");
  md5.Update(realm);
  md5.Update(":");
  md5.Update(password_);
  // The raw digest bytes, not their hex form, go into ha1, as DIGEST-MD5 requires; hex here would
  // make the server reject the response.
  const std::string secret = md5.Digest();
  const std::string ha1 = HexMd5(md5, {secret, ":", nonce, ":", cnonce});
  const std::string ha2 = HexMd5(md5, {"AUTHENTICATE:", digest_uri});
  const std::string digest = HexMd5(md5, {ha1, ":", nonce, ":00000001:", cnonce, ":auth:", ha2});
  // Kept for CheckServerProof. The nonce count 00000001 is written out in the hash, in the
  // response and in the proof, so the three must change together.
  digest_ha1_ = ha1;
  digest_nonce_ = nonce;
  digest_cnonce_ = cnonce;

  return "username=\"" + jid_.Name() + "\",realm=\"" + realm + "\",nonce=\"" + nonce +
         "\",cnonce=\"" + cnonce + "\",nc=00000001,qop=auth,digest-uri=\"" + digest_uri +
         "\",response=" + digest + ",charset=utf-8";
}

// An override that returns false makes HandleStanza report failure 300 in place of success.
bool XmppSaslHandler::HandleSuccess(const std::string& text) { return true; }

// Takes the first child, in document order, whose name is a known condition. The message is that
// child's own text decoded from Base64, and is left untouched when the child has none.
bool XmppSaslHandler::GetSaslError(std::shared_ptr<Stanza> failure, int* code,
                                   std::string* message) {
  *code = kUnknownCondition;
  if (failure) {
    for (const auto& child : failure->children()) {
      auto it = ConditionCodes().find(child->Name());
      if (it == ConditionCodes().end()) continue;
      *code = it->second;
      std::string text = child->CData();
      if (!text.empty()) *message = util::crypto::Decode64(text);
      break;
    }
  }
  HB_LOG_CPE << "sasl error[" << *code << "]:" << (failure ? failure->ToXml() : std::string());
  return true;
}

}  // namespace base::xmpp
