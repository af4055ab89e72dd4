#ifndef CORE_XMPP_XMPP_BIND_HANDLER_H_
#define CORE_XMPP_XMPP_BIND_HANDLER_H_

// Resource binding, the step after SASL: sends the bind request and reads
// the server's answer into the bound identifier and the bind result (each
// child of "bind", name to text). Sending and the outcome reports are left
// to the login negotiator.
//
// Thread safety: thread-compatible; the negotiator's looper thread.

#include <map>
#include <memory>
#include <string>

#include "core/xmpp/stanza.h"

namespace base::xmpp {

class XmppBindHandler {
 public:
  // The fixed id of the bind request, by which its error reply is known.
  static constexpr const char* kRequestId = "xmpp-internal-bind-resource-id";

  virtual ~XmppBindHandler() = default;
  // 0 or the failed send's code.
  virtual int StartBind(const std::string& resource);
  // True for answers of type "result" or "error", which are reported.
  virtual bool ProcessBindStream(std::shared_ptr<Stanza> iq);
  virtual void OnBindDone(const std::string& jid, std::map<std::string, std::string> result) = 0;
  virtual void OnBindFailed(int code) = 0;
  virtual int SendBindData(std::shared_ptr<Stanza> stanza) = 0;
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_BIND_HANDLER_H_
