#include "core/xmpp/xmpp_bind_handler.h"

#include <utility>

#include "common/log/logging.h"
#include "core/xmpp/xmpp_constants.h"
#include "core/xmpp/xmpp_error_condition.h"

namespace base::xmpp {
namespace {

constexpr int kBindFailed = 340;

const ConditionTable& BindConditions() {
  static const ConditionTable table = {{"not-allowed", 341},
                                       {"conflict", 342},
                                       {"bad-request", 343},
                                       {"temporary-auth-failure", 309}};
  return table;
}

}  // namespace

int XmppBindHandler::StartBind(const std::string& resource) {
  auto iq = std::make_shared<Stanza>(kStanzaIq, "");
  iq->AddAttribute(kAttrType, kTypeSet);
  iq->AddAttribute(kAttrId, kRequestId);
  auto bind = iq->AddNewChild("bind", "");
  bind->SetXmlns(kXmlnsBind, "");
  bind->AddNewChild("resource", resource);
  return SendBindData(std::move(iq));
}

bool XmppBindHandler::ProcessBindStream(std::shared_ptr<Stanza> iq) {
  if (!iq) return false;
  const std::string& type = iq->Type();
  if (type == kTypeError) {
    OnBindFailed(ErrorConditionCode(*iq, BindConditions(), kBindFailed, 349));
    return true;
  }
  if (type != kTypeResult) return false;
  if (auto bind = iq->FindChild("bind")) {
    std::map<std::string, std::string> result;
    for (const auto& child : bind->children()) result[child->Name()] = child->CData();
    for (const char* name : {"jid", "resource"}) {
      if (auto child = bind->FindChild(name)) {
        OnBindDone(child->CData(), std::move(result));
        return true;
      }
    }
  }
  HB_LOG_CPE << "bind error:" << iq->ToXml();
  OnBindFailed(kBindFailed);
  return true;
}

}  // namespace base::xmpp
