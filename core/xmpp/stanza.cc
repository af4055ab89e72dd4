#include "core/xmpp/stanza.h"

#include "core/xmpp/xmpp_constants.h"

namespace base::xmpp {

const char* const Stanza::kTagClientError = "client_error";
const char* const Stanza::kTagValueClientErrorUndefined = "client_error.undefined";
const char* const Stanza::kTagValueClientErrorConnectionAbort = "client_error.connection_abort";
const char* const Stanza::kTagValueClientErrorConnectionNotEstablished =
    "client_error.connection_not_established";
const char* const Stanza::kTagValueClientErrorConnectionEstablishing =
    "client_error.connection_establishing";
const char* const Stanza::kTagValueClientErrorInvalidRequest = "client_error.invalid_request";

Stanza::Stanza() : XmlStanza(std::string()) {}

Stanza::Stanza(const std::string& name, const std::string& text) : XmlStanza(name, text) {}

Stanza::Stanza(const std::string& name, const std::string& attribute_name,
               const std::string& attribute_value)
    : XmlStanza(name, attribute_name, attribute_value) {}

Stanza::Stanza(const Stanza& other) : XmlStanza(other), custom_tags_(other.custom_tags_) {}

Stanza& Stanza::operator=(const Stanza& other) {
  XmlStanza::operator=(other);
  if (this != &other) custom_tags_ = other.custom_tags_;
  return *this;
}

Stanza::~Stanza() = default;

const std::string& Stanza::From() const { return FindAttribute(kAttrFrom); }
const std::string& Stanza::To() const { return FindAttribute(kAttrTo); }
const std::string& Stanza::Id() const { return FindAttribute(kAttrId); }
const std::string& Stanza::Type() const { return FindAttribute(kAttrType); }

bool Stanza::SetFrom(const std::string& from) { return ReplaceAttribute(kAttrFrom, from); }
bool Stanza::SetTo(const std::string& to) { return ReplaceAttribute(kAttrTo, to); }
bool Stanza::SetId(const std::string& id) { return ReplaceAttribute(kAttrId, id); }
bool Stanza::SetType(const std::string& type) { return ReplaceAttribute(kAttrType, type); }

const std::string& Stanza::CustomTagForName(const std::string& key) const {
  auto it = custom_tags_.find(key);
  return it == custom_tags_.end() ? kEmptyString : it->second;
}

void Stanza::SetCustomTag(const std::string& key, const std::string& value) {
  custom_tags_[key] = value;
}

std::shared_ptr<base::xml::XmlStanza> Stanza::MakeXmppStanza(const std::string& name,
                                                             const std::string& text) {
  return std::make_shared<Stanza>(name, text);
}

}  // namespace base::xmpp
