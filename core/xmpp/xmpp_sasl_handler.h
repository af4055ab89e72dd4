#ifndef CORE_XMPP_XMPP_SASL_HANDLER_H_
#define CORE_XMPP_XMPP_SASL_HANDLER_H_

// The SASL step of the login: chooses PLAIN or DIGEST-MD5 from the server's
// mechanisms, sends the auth element, answers challenges and reads the
// outcome. Sending and the two outcome reports are left to the login
// negotiator, which derives from this class.
//
// PLAIN is chosen only over TLS, unless the host explicitly allowed a login
// without TLS (a channel of connection type Tcp): the password must never
// cross the network in Base64 alone. Nothing of the credentials reaches the
// log; the one line written holds the server's failure element.
//
// Thread safety: thread-compatible; the negotiator's looper thread.

#include <memory>
#include <string>

#include "core/xmpp/jabber_id.h"
#include "core/xmpp/stanza.h"

namespace base::xmpp {

class XmppSaslHandler {
 public:
  enum Mechanism : int {
    kPlain = 1,
    kDigestMd5 = 2,
    kScramSha1 = 4,
    kScramSha1Plus = 8,
    kAnonymous = 16,
    kExternal = 32,
    kGssapi = 64,
    kNtlm = 128,
  };

  XmppSaslHandler(const std::string& jid, const std::string& password,
                  bool login_without_tls_allowed = false);
  virtual ~XmppSaslHandler();

  // The mask of the mechanism children of a "mechanisms" element.
  static int ParseMechanisms(std::shared_ptr<Stanza> mechanisms);

  // True for challenge, success and failure, which are handled.
  virtual bool HandleStanza(std::shared_ptr<Stanza> stanza);
  virtual void HandleChallenge(const std::string& text);
  virtual bool HandleSuccess(const std::string& text);
  virtual bool GetSaslError(std::shared_ptr<Stanza> failure, int* code, std::string* message);
  // 0 when the auth element was handed on, else a failure code (301: none).
  virtual int StartAuth(int mechanism);
  // kPlain, kDigestMd5 or 0 (nothing usable).
  virtual int SelectMechanism(int server_mechanisms, bool tls);

 protected:
  virtual int SendSaslData(std::shared_ptr<Stanza> stanza) = 0;
  virtual void OnSaslFailed(int code, const char* text) = 0;
  virtual void OnSaslSuccess() = 0;

 private:
  std::shared_ptr<Stanza> MakeSaslElement(const std::string& name) const;
  // The server's proof after a successful response.
  bool CheckServerProof(const std::string& challenge);
  // The response text to a challenge; empty when it has no nonce.
  std::string DigestResponse(const std::string& challenge);

  JabberId jid_;
  std::string password_;
  const int allowed_mechanisms_;
  const bool login_without_tls_allowed_;
  int mechanism_ = 0;
  std::string digest_ha1_;
  std::string digest_nonce_;
  std::string digest_cnonce_;
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_SASL_HANDLER_H_
