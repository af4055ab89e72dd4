#ifndef CORE_XMPP_XMPP_SESSION_HANDLER_H_
#define CORE_XMPP_XMPP_SESSION_HANDLER_H_

// Session establishment, the last optional step of the login. Sending and
// the outcome reports are left to the login negotiator.
//
// Thread safety: thread-compatible; the negotiator's looper thread.

#include <memory>

#include "core/xmpp/stanza.h"

namespace base::xmpp {

class XmppSessionHandler {
 public:
  // The fixed id of the session request, by which its answer is known.
  static constexpr const char* kRequestId = "xmpp-internal-establish-session-id";

  virtual ~XmppSessionHandler() = default;
  virtual int StartSession();
  // True for answers of type "result" or "error", which are reported.
  virtual bool HandleStanza(std::shared_ptr<Stanza> iq);
  virtual void OnSessionEstablished() = 0;
  virtual void OnSessionFailed(int code) = 0;
  virtual int SendSessionData(std::shared_ptr<Stanza> stanza) = 0;
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_SESSION_HANDLER_H_
