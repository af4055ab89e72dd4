/*
 * Sends the session request and turns its answer into one of two outcome calls. ProcessStream in
 * the stream handler routes answers here by the fixed id, so only the type is tested.
 */
#include "core/xmpp/xmpp_session_handler.h"

#include <utility>

#include "core/xmpp/xmpp_constants.h"
#include "core/xmpp/xmpp_error_condition.h"

namespace base::xmpp {
namespace {

const ConditionTable& SessionConditions() {
  static const ConditionTable table = {
      {"internal-server-error", 350}, {"conflict", 351}, {"forbidden", 352}};
  return table;
}

}  // namespace

int XmppSessionHandler::StartSession() {
  auto iq = std::make_shared<Stanza>(kStanzaIq, "");
  iq->AddAttribute(kAttrType, kTypeSet);
  iq->AddAttribute(kAttrId, kRequestId);
  iq->AddNewChild("session", "")->SetXmlns(kXmlnsSession, "");
  return SendSessionData(std::move(iq));
}

bool XmppSessionHandler::HandleStanza(std::shared_ptr<Stanza> iq) {
  if (!iq) return false;
  const std::string& type = iq->Type();
  if (type == kTypeResult) {
    OnSessionEstablished();
    return true;
  }
  if (type != kTypeError) return false;
  // An answer without an "error" child gives 353; one whose condition is not in the table gives
  // 359.
  OnSessionFailed(ErrorConditionCode(*iq, SessionConditions(), 353, 359));
  return true;
}

}  // namespace base::xmpp
