#ifndef CORE_XMPP_STANZA_H_
#define CORE_XMPP_STANZA_H_

// Stanza is one element of an XMPP stream: an XmlStanza with accessors for
// the four stanza attributes and a map of custom tags that travel with it
// inside the process and are never written out.
//
//   auto message = std::make_shared<Stanza>("message", "");
//   message->SetTo("peer@example.org");
//   message->SetCustomTag(Stanza::kTagClientError, "...");
//   message->ToXml();  // <message to='peer@example.org'/>
//
// MakeXmppStanza is the element factory handed to the XML parser, so every
// element of a received stanza, at every level, is a Stanza. Elements added
// locally through AddNewChild on a constructed Stanza are plain XmlStanza
// elements (the constructors keep the XML layer's default factory).
//
// Thread safety: thread-compatible, as XmlStanza.

#include <map>
#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "common/xml/xml_stanza.h"

namespace base::xmpp {

class HB_EXPORT Stanza : public base::xml::XmlStanza {
 public:
  // Custom-tag key and values for the host; the library never reads them.
  static const char* const kTagClientError;
  static const char* const kTagValueClientErrorUndefined;
  static const char* const kTagValueClientErrorConnectionAbort;
  static const char* const kTagValueClientErrorConnectionNotEstablished;
  static const char* const kTagValueClientErrorConnectionEstablishing;
  static const char* const kTagValueClientErrorInvalidRequest;

  Stanza();
  // The text is added when it is not empty.
  Stanza(const std::string& name, const std::string& text);
  // The attribute is added only when its name and value are both non-empty.
  Stanza(const std::string& name, const std::string& attribute_name,
         const std::string& attribute_value);
  Stanza(const Stanza& other);
  Stanza& operator=(const Stanza& other);
  ~Stanza() override;

  // The attribute's value, or an empty string.
  const std::string& From() const;
  const std::string& To() const;
  const std::string& Id() const;
  const std::string& Type() const;

  // Each replaces its attribute, which moves to the end of the list.
  bool SetFrom(const std::string& from);
  bool SetTo(const std::string& to);
  bool SetId(const std::string& id);
  bool SetType(const std::string& type);

  // The stored value, or an empty string; a lookup inserts nothing.
  const std::string& CustomTagForName(const std::string& key) const;
  void SetCustomTag(const std::string& key, const std::string& value);

  // A new Stanza under shared ownership, as the XML layer's factory type.
  static std::shared_ptr<base::xml::XmlStanza> MakeXmppStanza(const std::string& name,
                                                              const std::string& text);

 private:
  std::map<std::string, std::string> custom_tags_;
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_STANZA_H_
