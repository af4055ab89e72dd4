/*
 * Holds an XML element tree in memory: checks names and text on the way in, searches and edits
 * children and attributes, and writes the tree back as escaped text. Mixed content is kept twice:
 * nodes_ has text and children in document order for ToXml, while children_ and texts_ point at
 * the same objects for quick lookups, so an edit to one list must be matched in the other.
 * Children are held by shared pointers and point back through a weak parent_, which prefix lookups
 * climb. Since ownership runs downwards, a stanza must not end up inside itself. Walks over the
 * tree use explicit stacks or loops, so depth does not consume call stack.
 */
#include "common/xml/xml_stanza.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "common/log/logging.h"

namespace base::xml {
namespace {

// What lookups answer when they find nothing: always this one object.
const std::string kEmptyString;

struct Entity {
  char character;
  std::string_view text;
};
constexpr Entity kEscapes[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\'', "&apos;"}, {'"', "&quot;"},
};

// Must name exactly the characters listed in kEscapes. One accepted here but absent there would
// get an empty entity and vanish from the output.
constexpr bool IsSpecial(char c) {
  return c == '&' || c == '<' || c == '>' || c == '\'' || c == '"';
}

std::string_view EntityFor(char c) {
  for (const Entity& entity : kEscapes) {
    if (entity.character == c) return entity.text;
  }
  return {};
}

// Byte classes for the checks below, one table lookup per byte.
enum ByteClass : uint8_t { kTextByte = 0, kNameBreaker = 1, kInvalidByte = 2 };

// Sorts bytes into three classes. Control bytes are invalid except tab, line feed and carriage
// return, which may stand in text but not in a name. 0xC0, 0xC1 and 0xF5 to 0xFF cannot occur in
// UTF-8. Other bytes from 0x80 up stay kTextByte, so non-ASCII names pass.
constexpr std::array<uint8_t, 256> MakeByteClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 0x20; ++c) classes[c] = kInvalidByte;
  classes[0x09] = classes[0x0A] = classes[0x0D] = kNameBreaker;
  classes[0xC0] = classes[0xC1] = kInvalidByte;
  for (int c = 0xF5; c <= 0xFF; ++c) classes[c] = kInvalidByte;
  for (unsigned char c : std::string_view(" <>&'\"=/?!\f\v")) {
    // Form feed and vertical tab were already marked invalid above; without this test they would
    // be downgraded to name breakers and become acceptable in text.
    if (classes[c] == kTextByte) classes[c] = kNameBreaker;
  }
  return classes;
}
constexpr std::array<uint8_t, 256> kByteClasses = MakeByteClasses();

void AppendQualified(std::string& out, const std::string& prefix, const std::string& name) {
  if (!prefix.empty()) {
    out.append(prefix);
    out.push_back(':');
  }
  out.append(name);
}

// An empty prefix gives "xmlns", the prefix "p" gives "xmlns:p". The colon is not a name breaker,
// so the result passes IsValidXmlName.
std::string DeclarationName(const std::string& prefix) {
  return prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix;
}

}  // namespace

// Copies unescaped stretches in one append instead of byte by byte. For "a<b" it appends "a", then
// "&lt;", moves run past the '<', and the append after the loop adds "b".
void AppendXmlEscaped(std::string& out, const std::string& text) {
  const char* run = text.data();
  const char* end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    if (!IsSpecial(*p)) continue;
    out.append(run, p - run);
    out.append(EntityFor(*p));
    run = p + 1;
  }
  out.append(run, end - run);
}

// Judges single bytes, not whole UTF-8 sequences. Markup characters pass, because they are escaped
// on output.
bool IsValidXmlChars(std::string_view text) {
  for (unsigned char c : text) {
    if (kByteClasses[c] == kInvalidByte) return false;
  }
  return true;
}

// An empty name counts as valid, which lets SetPrefix clear a prefix; callers that need a name
// must test for emptiness themselves. "a1" passes, "1a" and "a b" do not.
bool IsValidXmlName(std::string_view name) {
  if (name.empty()) return true;
  unsigned char first = name.front();
  if ((first >= '0' && first <= '9') || first == '-' || first == '.') return false;
  for (unsigned char c : name) {
    if (kByteClasses[c] != kTextByte) return false;
  }
  return true;
}

// ---------------------------------------------------------------- Node

XmlStanza::Node::Node(NodeType type, std::shared_ptr<XmlStanza> child)
    : type_(type), child_(std::move(child)) {}
XmlStanza::Node::Node(NodeType type, std::shared_ptr<std::string> text)
    : type_(type), text_(std::move(text)) {}
XmlStanza::Node::~Node() = default;

// ---------------------------------------------------------------- Attribute

XmlStanza::Attribute::Attribute(const std::string& name, const std::string& value,
                                const std::string& xmlns) {
  if (const char* refused = Assign(std::string(name), std::string(value), std::string(xmlns))) {
    HB_LOG_FAULT << refused;
  }
}

XmlStanza::Attribute::Attribute(std::string&& name, std::string&& value, std::string&& xmlns) {
  if (const char* refused = Assign(std::move(name), std::move(value), std::move(xmlns))) {
    HB_LOG_FAULT << refused;
  }
}

// Takes the name last, so an attribute has a name only if its three fields were all accepted. A
// bad value therefore leaves name_ empty, which AppendXml treats as nothing to write. Returns null
// on success, otherwise the message to log.
const char* XmlStanza::Attribute::Assign(std::string&& name, std::string&& value,
                                         std::string&& xmlns) {
  if (!IsValidXmlChars(xmlns)) return "xmlns is invalid!";
  xmlns_ = std::move(xmlns);
  if (!IsValidXmlChars(value)) return "value is invalid!";
  value_ = std::move(value);
  if (!IsValidXmlName(name)) return "name is invalid!";
  name_ = std::move(name);
  return nullptr;
}

XmlStanza::Attribute::Attribute(const Attribute&) = default;
XmlStanza::Attribute& XmlStanza::Attribute::operator=(const Attribute&) = default;
XmlStanza::Attribute::~Attribute() = default;

// The prefix is left out of the comparison, so AddAttribute treats two attributes that differ only
// in prefix as duplicates.
bool XmlStanza::Attribute::operator==(const Attribute& other) const {
  return name_ == other.name_ && value_ == other.value_ && xmlns_ == other.xmlns_;
}

bool XmlStanza::Attribute::SetPrefix(const std::string& prefix) {
  if (!IsValidXmlName(prefix)) return false;
  prefix_ = prefix;
  return true;
}

bool XmlStanza::Attribute::SetPrefix(std::string&& prefix) {
  if (!IsValidXmlName(prefix)) return false;
  prefix_ = std::move(prefix);
  return true;
}

std::string XmlStanza::Attribute::ToXml() const {
  std::string out;
  AppendXml(out);
  return out;
}

// The value is delimited by single quotes, which is why the escaping has to cover the apostrophe
// as well.
void XmlStanza::Attribute::AppendXml(std::string& out) const {
  if (name_.empty()) return;
  out.push_back(' ');
  AppendQualified(out, prefix_, name_);
  out.append("='");
  AppendXmlEscaped(out, value_);
  out.push_back('\'');
}

// ---------------------------------------------------------------- lifetime

XmlStanza::XmlStanza(const std::string& name, const std::string& attribute_name,
                     const std::string& attribute_value, XmlStanzaFactory factory)
    : factory_(factory ? std::move(factory) : XmlStanzaFactory(&MakeDefaultStanza)) {
  // A refused name does not stop construction: name_ stays empty, and ToXml then writes nothing
  // for this element or its content.
  if (IsValidXmlName(name)) {
    name_ = name;
  } else {
    HB_LOG_FAULT << "name is invalid!";
  }
  if (!attribute_name.empty() && !attribute_value.empty()) {
    AddAttribute(std::make_shared<Attribute>(attribute_name, attribute_value, std::string()));
  }
}

XmlStanza::XmlStanza(const std::string& name, const std::string& text, XmlStanzaFactory factory)
    : factory_(factory ? std::move(factory) : XmlStanzaFactory(&MakeDefaultStanza)) {
  if (IsValidXmlName(name)) {
    name_ = name;
  } else {
    HB_LOG_FAULT << "name is invalid!";
  }
  // Empty or invalid text adds no node, so an element made with empty text is written as a
  // self-closing tag.
  AddCData(text);
}

XmlStanza::XmlStanza(const XmlStanza& other) : support_weak_shared_from_this(other) {
  CopyFrom(other);
}

XmlStanza& XmlStanza::operator=(const XmlStanza& other) {
  if (this == &other) return *this;
  // Assigning a parent to its own child, for example, would copy the parent's child list, which
  // includes that child, into the child. The resulting ownership loop would never be freed and
  // ToXml would not end.
  if (other.Contains(this)) {
    HB_LOG_FAULT << "assignment would make the stanza contain itself!";
    return *this;
  }
  // Keep the old content alive until the assignment is complete: it may own
  // `other`.
  std::vector<std::shared_ptr<XmlStanza>> old;
  MoveChildrenInto(old);
  CopyFrom(other);
  return *this;
}

// A shallow copy: children, text pieces and attributes are shared with the source, so editing a
// child through one stanza shows in the other. parent_ is copied too, so prefix lookups from the
// copy climb the source's ancestors although the parent does not list the copy.
void XmlStanza::CopyFrom(const XmlStanza& other) {
  name_ = other.name_;
  xmlns_ = other.xmlns_;
  prefix_ = other.prefix_;
  children_ = other.children_;
  nodes_ = other.nodes_;
  attributes_ = other.attributes_;
  texts_ = other.texts_;
  namespaces_ = other.namespaces_;
  parent_ = other.parent_;
  factory_ = other.factory_;
}

XmlStanza::~XmlStanza() {
  // Children that only this stanza holds are emptied before they die, so
  // each destructor finds no subtree to recurse into.
  if (children_.empty()) return;
  std::vector<std::shared_ptr<XmlStanza>> pending;
  MoveChildrenInto(pending);
  while (!pending.empty()) {
    std::shared_ptr<XmlStanza> child = std::move(pending.back());
    pending.pop_back();
    // A count of one means only this loop holds the child, so its own children can be queued. A
    // child still held elsewhere, by a caller or a copied stanza, keeps its content.
    if (child.use_count() == 1) child->MoveChildrenInto(pending);
  }
}

// nodes_ has to be cleared as well, since its nodes hold a second reference to the children and
// would keep the destructor's use count above one. texts_ is left as it was, so this suits only a
// stanza about to be destroyed or overwritten.
void XmlStanza::MoveChildrenInto(std::vector<std::shared_ptr<XmlStanza>>& out) {
  for (auto& child : children_) out.push_back(std::move(child));
  children_.clear();
  nodes_.clear();
}

// The empty factory makes the constructor fall back to this same function, so descendants are
// default stanzas too.
std::shared_ptr<XmlStanza> XmlStanza::MakeDefaultStanza(const std::string& name,
                                                        const std::string& text) {
  return std::make_shared<XmlStanza>(name, text, XmlStanzaFactory());
}

// Unlike the constructors, this stores an empty factory as it is; MakeChild then answers null and
// the AddNewChild calls fail.
void XmlStanza::SetStanzaFactory(XmlStanzaFactory factory) { factory_ = std::move(factory); }

// ---------------------------------------------------------------- names

bool XmlStanza::SetName(const std::string& name) {
  if (!IsValidXmlName(name)) return false;
  name_ = name;
  return true;
}

bool XmlStanza::SetPrefix(const std::string& prefix) {
  if (!IsValidXmlName(prefix)) return false;
  prefix_ = prefix;
  return true;
}

// Records the binding for Xmlns lookups only; no attribute is added, so nothing appears in the
// output. Both arguments are checked before anything changes.
bool XmlStanza::RecordXmlns(const std::string& uri, const std::string& prefix) {
  if (!IsValidXmlChars(uri) || !IsValidXmlName(prefix)) return false;
  if (prefix.empty()) {
    xmlns_ = uri;
  } else {
    namespaces_[prefix] = uri;
  }
  return true;
}

// Records the binding and also adds the attribute that declares it: "urn:a" with prefix "p" is
// written as xmlns:p='urn:a'. An empty uri answers false, yet the record has been updated by then.
// Repeating an identical declaration also answers false.
bool XmlStanza::SetXmlns(const std::string& uri, const std::string& prefix) {
  if (!RecordXmlns(uri, prefix) || uri.empty()) return false;
  return AddAttribute(std::make_shared<Attribute>(DeclarationName(prefix), uri, std::string()));
}

// Without a prefix, a non-empty xmlns attribute wins over the recorded xmlns_, and ancestors are
// not consulted. With a prefix, the nearest element that has a record for it answers, even if the
// recorded uri is empty. The result is a reference into an element, so it must not outlive that
// element or a change to it.
const std::string& XmlStanza::Xmlns(const std::string& prefix) const {
  if (prefix.empty()) {
    for (const auto& attribute : attributes_) {
      if (attribute->name() == "xmlns" && !attribute->value().empty()) return attribute->value();
    }
    return xmlns_;
  }
  // Climb without recursion; each step holds the next ancestor alive only
  // while it is examined, and the answer lives in an element some owner holds.
  const XmlStanza* element = this;
  std::shared_ptr<XmlStanza> holder;
  while (element) {
    auto found = element->namespaces_.find(prefix);
    if (found != element->namespaces_.end()) return found->second;
    // The lock is taken before holder lets go of the previous ancestor, so the element whose
    // parent_ is being read is still alive.
    holder = element->parent_.lock();
    element = holder.get();
  }
  return kEmptyString;
}

// ---------------------------------------------------------------- attributes

bool XmlStanza::AddAttribute(const std::string& name, const std::string& value) {
  if (name.empty() || value.empty()) return false;
  auto attribute = std::make_shared<Attribute>(name, value, std::string());
  // A refused field leaves the attribute nameless; it would never be written,
  // so answering true would report a failure as success.
  if (!*attribute) return false;
  return AddAttribute(std::move(attribute));
}

// Refuses only an exact repeat of name, value and xmlns. The same name with another value is
// appended beside the first; use ReplaceAttribute to change a value.
bool XmlStanza::AddAttribute(std::shared_ptr<Attribute> attribute) {
  if (!attribute) return false;
  for (const auto& existing : attributes_) {
    if (*existing == *attribute) return false;
  }
  return AppendAttribute(std::move(attribute));
}

// Appends without the duplicate scan. The pointer must not be null, because the lookups
// dereference the entries unchecked.
bool XmlStanza::AppendAttribute(std::shared_ptr<Attribute> attribute) {
  attributes_.push_back(std::move(attribute));
  return true;
}

// The new attribute is built first so that a refused one leaves the old in place. The replacement
// goes to the end of the list, which changes the output order. An empty value is accepted here,
// unlike in AddAttribute with two strings.
bool XmlStanza::ReplaceAttribute(const std::string& name, const std::string& value) {
  auto attribute = std::make_shared<Attribute>(name, value, std::string());
  if (!name.empty() && !*attribute) return false;  // refused: keep the old one
  auto same_name = std::find_if(attributes_.begin(), attributes_.end(),
                                [&](const auto& a) { return a->name() == attribute->name(); });
  if (same_name != attributes_.end()) attributes_.erase(same_name);
  return AddAttribute(std::move(attribute));
}

bool XmlStanza::RemoveAttribute(const std::string& name) {
  auto found = std::find_if(attributes_.begin(), attributes_.end(),
                            [&](const auto& a) { return a->name() == name; });
  if (found == attributes_.end()) return false;
  attributes_.erase(found);
  return true;
}

// The first match wins. A missing attribute and one with an empty value both answer an empty
// string; HasAttribute with an empty value tells them apart.
const std::string& XmlStanza::FindAttribute(const std::string& name) const {
  for (const auto& attribute : attributes_) {
    if (attribute->name() == name) return attribute->value();
  }
  return kEmptyString;
}

bool XmlStanza::HasAttribute(const std::string& name, const std::string& value) const {
  return std::any_of(attributes_.begin(), attributes_.end(),
                     [&](const auto& a) { return a->name() == name && a->value() == value; });
}

// ---------------------------------------------------------------- text

bool XmlStanza::AddCData(const std::string& text) { return AddCData(std::string(text)); }

// The node and texts_ share one string object, so the text is stored once and both lists keep the
// same order.
bool XmlStanza::AddCData(std::string&& text) {
  if (text.empty() || !IsValidXmlChars(text)) return false;
  auto piece = std::make_shared<std::string>(std::move(text));
  nodes_.push_back(std::make_shared<Node>(kNodeText, piece));
  texts_.push_back(std::move(piece));
  return true;
}

bool XmlStanza::SetCData(const std::string& text) { return SetCData(std::string(text)); }

// Checks before clearing, so refused text leaves the old in place; empty text is refused and
// cannot be used to clear. The new text lands after the children: x<b/> set to "y" becomes <b/>y.
bool XmlStanza::SetCData(std::string&& text) {
  if (text.empty() || !IsValidXmlChars(text)) return false;
  texts_.clear();
  std::erase_if(nodes_, [](const auto& node) { return node->type() == kNodeText; });
  return AddCData(std::move(text));
}

// Joins only this element's own pieces: x<b>y</b>z gives "xz".
std::string XmlStanza::CData() const {
  std::string out;
  for (const auto& piece : texts_) out.append(*piece);
  return out;
}

// ---------------------------------------------------------------- children

void XmlStanza::AddChild(std::shared_ptr<XmlStanza> child) {
  if (!child) {
    HB_LOG_FAULT << "child is invalid!";
    return;
  }
  AddChildChecked(std::move(child));
}

// The child must not be null. Contains also matches the child itself, so adding a stanza to itself
// is refused as well. Answers false with nothing changed.
bool XmlStanza::AddChildChecked(std::shared_ptr<XmlStanza> child) {
  if (child->Contains(this)) {
    HB_LOG_FAULT << "child contains its new parent!";
    return false;
  }
  // A child added to a second parent stays in the first one's lists, but its prefix lookups now
  // climb through the latest parent.
  child->parent_ = weak_from_this_nothrow();
  nodes_.push_back(std::make_shared<Node>(kNodeChild, child));
  children_.push_back(std::move(child));
  return true;
}

// True for the stanza itself as well as for any descendant. It may visit the whole subtree, so
// attaching a large finished tree costs time in proportion to its size, while attaching a leaf is
// immediate.
bool XmlStanza::Contains(const XmlStanza* stanza) const {
  if (children_.empty()) return this == stanza;  // the common case, no allocation
  std::vector<const XmlStanza*> pending{this};
  while (!pending.empty()) {
    const XmlStanza* element = pending.back();
    pending.pop_back();
    if (element == stanza) return true;
    for (const auto& child : element->children_) pending.push_back(child.get());
  }
  return false;
}

std::shared_ptr<XmlStanza> XmlStanza::MakeChild(const std::string& name, const std::string& text) {
  std::shared_ptr<XmlStanza> child = factory_ ? factory_(name, text) : nullptr;
  // Passing the factory on makes later descendants come from the same one.
  if (child) child->SetStanzaFactory(factory_);
  return child;
}

std::shared_ptr<XmlStanza> XmlStanza::AddNewChild(const std::string& name,
                                                  const std::string& text) {
  std::shared_ptr<XmlStanza> child = MakeChild(name, text);
  if (!child || !AddChildChecked(child)) return nullptr;
  return child;
}

// A null text counts as empty; building a std::string from a null pointer would be undefined.
std::shared_ptr<XmlStanza> XmlStanza::AddNewChild(const std::string& name, const char* text) {
  return AddNewChild(name, text ? std::string(text) : std::string());
}

std::shared_ptr<XmlStanza> XmlStanza::AddNewChild(const std::string& name,
                                                  const std::string& attribute_name,
                                                  const std::string& attribute_value) {
  std::shared_ptr<XmlStanza> child = MakeChild(name, std::string());
  if (!child) return nullptr;
  // If either part is empty the child is still added, just without the attribute.
  if (!attribute_name.empty() && !attribute_value.empty()) {
    child->AddAttribute(
        std::make_shared<Attribute>(attribute_name, attribute_value, std::string()));
  }
  if (!AddChildChecked(child)) return nullptr;
  return child;
}

std::shared_ptr<XmlStanza> XmlStanza::AddNewChildWithXmlns(const std::string& name,
                                                           const std::string& xmlns) {
  std::shared_ptr<XmlStanza> child = MakeChild(name, std::string());
  if (!child || !AddChildChecked(child)) return nullptr;
  // The result is ignored: an empty or invalid xmlns still yields a linked child, only without the
  // declaration.
  child->SetXmlns(xmlns, std::string());
  return child;
}

std::shared_ptr<XmlStanza> XmlStanza::FindChild(const std::string& name) const {
  for (const auto& child : children_) {
    if (child->name_ == name) return child;
  }
  return nullptr;
}

// Goes on past children that have the name but lack the attribute, so the match need not be the
// one FindChild by name alone returns.
std::shared_ptr<XmlStanza> XmlStanza::FindChild(const std::string& name,
                                                const std::string& attribute_name,
                                                const std::string& attribute_value) const {
  for (const auto& child : children_) {
    if (child->name_ == name && child->HasAttribute(attribute_name, attribute_value)) return child;
  }
  return nullptr;
}

std::string XmlStanza::FindChildCData(const std::string& name) const {
  std::shared_ptr<XmlStanza> child = FindChild(name);
  return child ? child->CData() : std::string();
}

bool XmlStanza::HasChild(const std::string& name, const std::string& attribute_name,
                         const std::string& attribute_value) const {
  if (attribute_name.empty()) return FindChild(name) != nullptr;
  return FindChild(name, attribute_name, attribute_value) != nullptr;
}

// Tests every direct child of that name, whereas FindChildCData reads only the first. Empty text
// matches any content.
bool XmlStanza::HasChildWithCData(const std::string& name, const std::string& text) const {
  return std::any_of(children_.begin(), children_.end(), [&](const auto& child) {
    return child->name_ == name && (text.empty() || child->CData() == text);
  });
}

// ---------------------------------------------------------------- output

bool XmlStanza::AppendStartTag(std::string& out) const {
  out.push_back('<');
  AppendQualified(out, prefix_, name_);
  for (const auto& attribute : attributes_) attribute->AppendXml(out);
  // False tells the caller the element is already closed, so it must not write an end tag; true
  // obliges it to write the content and then call AppendEndTag.
  if (nodes_.empty()) {
    out.append("/>");
    return false;
  }
  out.push_back('>');
  return true;
}

void XmlStanza::AppendEndTag(std::string& out) const {
  out.append("</");
  AppendQualified(out, prefix_, name_);
  out.push_back('>');
}

std::string XmlStanza::ToXml() const {
  std::string out;
  if (name_.empty()) return out;
  // An explicit stack instead of recursion: deep trees cannot overflow.
  struct Frame {
    const XmlStanza* element;
    NodeList::const_iterator next;
  };
  std::vector<Frame> open;
  if (AppendStartTag(out)) open.push_back({this, nodes_.begin()});
  while (!open.empty()) {
    Frame& frame = open.back();
    if (frame.next == frame.element->nodes_.end()) {
      frame.element->AppendEndTag(out);
      open.pop_back();
      continue;
    }
    // Advances before a child is pushed, so the parent resumes at the following node. frame must
    // not be used after push_back, which may move the stack's storage. For <a>x<b>y</b>z</a> the
    // frame of a waits at "z" while b is written.
    const Node& node = **frame.next++;
    if (node.type() == kNodeText) {
      if (node.text()) AppendXmlEscaped(out, *node.text());
      continue;
    }
    const XmlStanza* child = node.child().get();
    // A nameless child is skipped together with its whole subtree.
    if (child && !child->name_.empty() && child->AppendStartTag(out)) {
      open.push_back({child, child->nodes_.begin()});
    }
  }
  return out;
}

}  // namespace base::xml
