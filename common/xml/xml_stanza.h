#ifndef COMMON_XML_XML_STANZA_H_
#define COMMON_XML_XML_STANZA_H_

// XmlStanza is the library's in-memory XML element: a name with an optional
// prefix, a default namespace, declared prefixes, attributes, child elements
// and text, kept in document order and written out as compact XML:
//
//   auto iq = XmlStanza::MakeDefaultStanza("iq", "");
//   iq->AddAttribute("type", "get");
//   iq->AddNewChildWithXmlns("ping", "urn:xmpp:ping");
//   iq->ToXml();  // <iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>
//
// Attribute values are single-quoted, the five special characters are
// escaped in values and text, empty elements close with "/>", and no
// whitespace is ever added. Names and prefixes that could carry markup are
// refused, so outside text can only reach the output escaped.
//
// Stanzas are owned through std::shared_ptr; a parent owns its children and a
// child refers to its parent weakly. Copies share child stanzas, attribute
// objects and text strings with their source.
//
// Thread safety: thread-compatible. A tree is used by one thread at a time;
// the factory runs on the thread of the operation that calls it.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/include/base_export.h"
#include "common/include/support_weak_shared_from_this.h"

namespace base::xml {

class XmlStanza;
class XmlParserImpl;

// Makes an element from a name and an initial text (not a namespace).
using XmlStanzaFactory =
    std::function<std::shared_ptr<XmlStanza>(const std::string& name, const std::string& text)>;

// Appends `text` to `out` with & < > ' " replaced by their entities.
HB_EXPORT void AppendXmlEscaped(std::string& out, const std::string& text);

// False when a byte is a control character other than TAB, LF and CR, or is
// 0xC0, 0xC1 or 0xF5..0xFF. Single bytes only; true for the empty string.
HB_EXPORT bool IsValidXmlChars(std::string_view text);

// IsValidXmlChars, and in addition no ASCII white space, none of
// < > & ' " = / ? !, and no digit, "-" or "." in front. ":" and bytes from
// 0x80 pass. True for the empty string (callers give it its own meaning).
HB_EXPORT bool IsValidXmlName(std::string_view name);

class HB_EXPORT XmlStanza : public base::support_weak_shared_from_this<XmlStanza> {
 public:
  enum NodeType : int32_t { kNodeChild = 1, kNodeText = 2 };

  // One piece of content in document order: a child element or a text.
  class HB_EXPORT Node {
   public:
    Node(NodeType type, std::shared_ptr<XmlStanza> child);
    Node(NodeType type, std::shared_ptr<std::string> text);
    ~Node();

    NodeType type() const { return type_; }
    const std::shared_ptr<XmlStanza>& child() const { return child_; }
    const std::shared_ptr<std::string>& text() const { return text_; }

   private:
    NodeType type_;
    std::shared_ptr<XmlStanza> child_;
    std::shared_ptr<std::string> text_;
  };

  class HB_EXPORT Attribute {
   public:
    // Fields are checked in the order xmlns, value, name; the first rejected
    // one is logged and it and the later ones stay empty.
    Attribute(const std::string& name, const std::string& value, const std::string& xmlns);
    Attribute(std::string&& name, std::string&& value, std::string&& xmlns);
    Attribute(const Attribute&);
    Attribute& operator=(const Attribute&);
    virtual ~Attribute();

    // Name, value and xmlns; the prefix is ignored.
    bool operator==(const Attribute& other) const;
    bool operator!=(const Attribute& other) const { return !(*this == other); }
    explicit operator bool() const { return !name_.empty(); }

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    const std::string& prefix() const { return prefix_; }
    std::string xmlns() const { return xmlns_; }

    void SetValue(const std::string& value) { value_ = value; }
    void SetValue(std::string&& value) { value_ = std::move(value); }
    void SetXmlns(const std::string& xmlns) { xmlns_ = xmlns; }
    void SetXmlns(std::string&& xmlns) { xmlns_ = std::move(xmlns); }
    // The prefix is written unescaped, so one that fails IsValidXmlName is
    // refused (false, nothing changes).
    bool SetPrefix(const std::string& prefix);
    bool SetPrefix(std::string&& prefix);

    // " prefix:name='value'", or "" for a nameless attribute.
    std::string ToXml() const;
    void AppendXml(std::string& out) const;

   private:
    // Answers the log text of the first refused field, or null.
    const char* Assign(std::string&& name, std::string&& value, std::string&& xmlns);

    std::string name_;
    std::string value_;
    std::string xmlns_;
    std::string prefix_;
  };

  using StanzaList = std::list<std::shared_ptr<XmlStanza>>;
  using NodeList = std::vector<std::shared_ptr<Node>>;
  using AttributeList = std::vector<std::shared_ptr<Attribute>>;

  // An invalid name is logged and left empty; the attribute is added only
  // when its name and value are both non-empty. An empty factory means
  // MakeDefaultStanza.
  XmlStanza(const std::string& name, const std::string& attribute_name,
            const std::string& attribute_value, XmlStanzaFactory factory = {});
  // The text becomes the first text node when it is valid and not empty.
  explicit XmlStanza(const std::string& name, const std::string& text = std::string(),
                     XmlStanzaFactory factory = {});
  XmlStanza(const XmlStanza& other);
  // Refused (nothing changes, logged) when it would make the stanza contain
  // itself, i.e. when this stanza lies below `other`.
  XmlStanza& operator=(const XmlStanza& other);
  // Tears the subtree down without recursion, so depth cannot overflow the
  // stack.
  virtual ~XmlStanza();

  static std::shared_ptr<XmlStanza> MakeDefaultStanza(const std::string& name,
                                                      const std::string& text);
  void SetStanzaFactory(XmlStanzaFactory factory);

  std::string Name() const { return name_; }
  bool SetName(const std::string& name);
  const std::string& Prefix() const { return prefix_; }
  bool SetPrefix(const std::string& prefix);

  // Empty prefix: the element's own namespace, declared as "xmlns". Other
  // prefixes are declared as "xmlns:prefix". Answers whether the declaration
  // attribute was added.
  bool SetXmlns(const std::string& uri, const std::string& prefix);
  // Empty prefix: the element's own "xmlns" attribute, else the namespace set
  // by SetXmlns (never inherited). Other prefixes: the nearest declaration on
  // this element or an ancestor. The shared empty string when none.
  const std::string& Xmlns(const std::string& prefix) const;
  const std::string& Xmlns() const { return Xmlns(prefix_); }

  // False for an empty name or value and for a name or value that is refused.
  bool AddAttribute(const std::string& name, const std::string& value);
  // False for an empty pointer and for an exact duplicate (name, value, xmlns).
  bool AddAttribute(std::shared_ptr<Attribute> attribute);
  // Removes the first attribute of that name and appends the new one, so it
  // moves to the end. Empty values are accepted; a refused one changes nothing.
  bool ReplaceAttribute(const std::string& name, const std::string& value);
  bool RemoveAttribute(const std::string& name);
  const std::string& FindAttribute(const std::string& name) const;
  bool HasAttribute(const std::string& name, const std::string& value) const;
  const AttributeList& attributes() const { return attributes_; }

  bool AddCData(const std::string& text);
  bool AddCData(std::string&& text);
  bool SetCData(const std::string& text);
  bool SetCData(std::string&& text);
  std::string CData() const;

  // Refused (logged) for an empty child and for a child that holds this
  // stanza in its subtree, which would make the tree a cycle.
  void AddChild(std::shared_ptr<XmlStanza> child);
  // These answer an empty pointer when the factory makes no stanza or the
  // child is refused.
  std::shared_ptr<XmlStanza> AddNewChild(const std::string& name, const std::string& text);
  std::shared_ptr<XmlStanza> AddNewChild(const std::string& name, const char* text);
  std::shared_ptr<XmlStanza> AddNewChild(const std::string& name, const std::string& attribute_name,
                                         const std::string& attribute_value);
  std::shared_ptr<XmlStanza> AddNewChildWithXmlns(const std::string& name,
                                                  const std::string& xmlns);
  std::shared_ptr<XmlStanza> FindChild(const std::string& name) const;
  std::shared_ptr<XmlStanza> FindChild(const std::string& name, const std::string& attribute_name,
                                       const std::string& attribute_value) const;
  std::string FindChildCData(const std::string& name) const;
  bool HasChild(const std::string& name, const std::string& attribute_name = std::string(),
                const std::string& attribute_value = std::string()) const;
  bool HasChildWithCData(const std::string& name, const std::string& text) const;
  const StanzaList& children() const { return children_; }
  const NodeList& nodes() const { return nodes_; }
  std::shared_ptr<XmlStanza> parent() const { return parent_.lock(); }

  std::string ToXml() const;

 private:
  friend class XmlParserImpl;

  // AddChild for a non-empty child; false when it would make a cycle.
  bool AddChildChecked(std::shared_ptr<XmlStanza> child);
  std::shared_ptr<XmlStanza> MakeChild(const std::string& name, const std::string& text);
  // Stores the namespace of SetXmlns without adding the declaration.
  bool RecordXmlns(const std::string& uri, const std::string& prefix);
  // Appends without the duplicate scan; the caller knows it is new.
  bool AppendAttribute(std::shared_ptr<Attribute> attribute);
  bool Contains(const XmlStanza* stanza) const;
  // Writes the start tag; true when content and an end tag follow.
  bool AppendStartTag(std::string& out) const;
  void AppendEndTag(std::string& out) const;
  void MoveChildrenInto(std::vector<std::shared_ptr<XmlStanza>>& out);
  void CopyFrom(const XmlStanza& other);

  std::string name_;
  std::string xmlns_;
  std::string prefix_;
  StanzaList children_;
  NodeList nodes_;
  AttributeList attributes_;
  std::vector<std::shared_ptr<std::string>> texts_;
  std::map<std::string, std::string> namespaces_;
  std::weak_ptr<XmlStanza> parent_;
  XmlStanzaFactory factory_;
};

}  // namespace base::xml

#endif  // COMMON_XML_XML_STANZA_H_
