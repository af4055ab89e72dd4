#ifndef CORE_XMPP_XMPP_STANZA_INTERCEPTOR_H_
#define CORE_XMPP_XMPP_STANZA_INTERCEPTOR_H_

// A host-supplied filter on everything a client channel sends and receives:
// login chunks as text (with the login step's tag) and stanzas in both
// directions. What a future yields is what goes on; a future that ends
// without a value drops the item. Items go on in the order their futures
// complete.
//
// Thread safety: the channel calls it on its looper thread; continuations
// run there too.

#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "common/include/future.h"
#include "core/xmpp/stanza.h"

namespace base::xmpp {

class HB_EXPORT XmppStanzaInterceptor {
 public:
  XmppStanzaInterceptor() = default;
  XmppStanzaInterceptor(const XmppStanzaInterceptor&) = default;
  virtual ~XmppStanzaInterceptor() = default;

  virtual base::future::FutureBase<std::string> InterceptOutgoingAuthData(
      const std::string& data, const std::string& stage) = 0;
  virtual base::future::FutureBase<std::shared_ptr<Stanza>> InterceptIncomingAuthStanza(
      std::shared_ptr<Stanza> stanza) = 0;
  virtual base::future::FutureBase<std::shared_ptr<Stanza>> InterceptOutgoingStanza(
      std::shared_ptr<Stanza> stanza) = 0;
  virtual base::future::FutureBase<std::shared_ptr<Stanza>> InterceptIncomingStanza(
      std::shared_ptr<Stanza> stanza) = 0;
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_STANZA_INTERCEPTOR_H_
