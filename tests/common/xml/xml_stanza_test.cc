/*
 * Checks the XML tree type by building stanzas in memory, changing them and comparing what ToXml
 * writes. The free functions for characters, names and escaping come first, as the later refusals
 * rest on the same rules. Parents own their children through shared pointers while the link back
 * up owns nothing, and many cases depend on that, from namespace lookup to teardown. Refused input
 * is reported by a false result, an empty field or a log line, and a LogCapture has to exist
 * before the call whose line it should catch.
 */
#include "common/xml/xml_stanza.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/log_capture.h"

namespace base::xml {
namespace {

using Ptr = std::shared_ptr<XmlStanza>;

Ptr Make(const std::string& name, const std::string& text = "") {
  return XmlStanza::MakeDefaultStanza(name, text);
}

// Looks for an entry that matches in level, function and whole message, so a longer message that
// merely contains the text does not count.
bool Logged(const hbtest::LogCapture& capture, const std::string& function,
            const std::string& text) {
  for (const auto& entry : capture.Entries()) {
    if (entry.level == 1 && entry.function == function && entry.message == text) return true;
  }
  return false;
}

TEST(XmlCharsTest, ByteRules) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\t\n\r", true},
      {"a\x01", false},
      {"a\x0B", false},
      {"\x1F", false},
      {"\xC0", false},
      {"\xC1", false},
      {"\xF5", false},
      {"\xFF", false},
      {"\xC3\xA9", true},
      {"<&>'\"", true},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidXmlChars(c.text), c.valid) << c.text;
}

TEST(XmlNameTest, RefusesMarkupCarriers) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"", true},
      {"iq", true},
      {"stream:error", true},
      {"a-b.c_d", true},
      {"\xC3\xA9t\xC3\xA9", true},
      {"a b", false},
      {"a\tb", false},
      {"a\nb", false},
      {"a>b", false},
      {"a<b", false},
      {"a&b", false},
      {"a'b", false},
      {"a\"b", false},
      {"a=b", false},
      {"a/b", false},
      {"a?b", false},
      {"a!b", false},
      {"1a", false},
      {"-a", false},
      {".a", false},
      {"a\x01", false},
      {"x onload", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidXmlName(c.name), c.valid) << c.name;
}

TEST(XmlEscapeTest, FiveEntitiesOthersUntouched) {
  std::string out = "x";
  // Appends to what the string already holds, hence the leading x in the result. Bytes outside
  // ASCII pass through unchanged.
  AppendXmlEscaped(out, "a&b<c>d'e\"f\xC3\xA9");
  EXPECT_EQ(out, "xa&amp;b&lt;c&gt;d&apos;e&quot;f\xC3\xA9");
}

TEST(XmlStanzaTest, SerialisesCompactlyWithSingleQuotes) {
  Ptr iq = Make("iq");
  EXPECT_TRUE(iq->AddAttribute("type", "get"));
  EXPECT_TRUE(iq->AddAttribute("id", "a'b\"c<&>"));
  // Attributes keep the order in which they were added.
  EXPECT_EQ(iq->ToXml(), "<iq type='get' id='a&apos;b&quot;c&lt;&amp;&gt;'/>");
  iq->AddNewChildWithXmlns("ping", "urn:xmpp:ping");
  iq->AddNewChild("body", "x < y & 'z'");
  EXPECT_EQ(iq->ToXml(),
            "<iq type='get' id='a&apos;b&quot;c&lt;&amp;&gt;'><ping xmlns='urn:xmpp:ping'/>"
            "<body>x &lt; y &amp; &apos;z&apos;</body></iq>");
}

TEST(XmlStanzaTest, PrefixesOnElementsAndAttributes) {
  Ptr error = Make("error");
  ASSERT_TRUE(error->SetPrefix("stream"));
  auto lang = std::make_shared<XmlStanza::Attribute>("lang", "en", "");
  ASSERT_TRUE(lang->SetPrefix("xml"));
  // A refused prefix leaves the earlier one in place, so "xml" is still written below.
  EXPECT_FALSE(lang->SetPrefix("x' onload='y"));
  EXPECT_TRUE(error->AddAttribute(lang));
  EXPECT_EQ(error->ToXml(), "<stream:error xml:lang='en'/>");
  error->AddCData("t");
  EXPECT_EQ(error->ToXml(), "<stream:error xml:lang='en'>t</stream:error>");
}

TEST(XmlStanzaTest, EmptyTextIsNoContent) {
  Ptr a = Make("a", "");
  // Empty text adds no node; with one, the element would need separate opening and closing tags.
  EXPECT_FALSE(a->AddCData(""));
  EXPECT_EQ(a->ToXml(), "<a/>");
}

TEST(XmlStanzaTest, NamelessElementWritesNothingEvenAsChild) {
  hbtest::LogCapture capture;
  Ptr parent = Make("p");
  // The bad name is refused in the constructor, but the object exists with an empty name, so
  // callers get a stanza and not null.
  Ptr bad = Make("b\x01");
  EXPECT_TRUE(Logged(capture, "base::xml::XmlStanza::XmlStanza", "name is invalid!"));
  EXPECT_EQ(bad->Name(), "");
  bad->AddCData("lost");
  parent->AddChild(bad);
  parent->AddNewChild("", "also lost");
  EXPECT_EQ(bad->ToXml(), "");
  // The two nameless children write nothing, yet they are in the child list, so the parent is
  // written with an opening and a closing tag instead of "<p/>".
  EXPECT_EQ(parent->ToXml(), "<p></p>");
}

TEST(XmlStanzaTest, NamesThatCouldInjectMarkupAreRefused) {
  hbtest::LogCapture capture;
  Ptr a = Make("a");
  EXPECT_FALSE(a->SetName("a><script"));
  EXPECT_FALSE(a->SetPrefix("p x='1'"));
  EXPECT_FALSE(a->AddAttribute("x='1' y", "v"));
  EXPECT_TRUE(Logged(capture, "base::xml::XmlStanza::Attribute::Attribute", "name is invalid!"));
  EXPECT_FALSE(a->SetXmlns("urn:x", "p q"));
  EXPECT_FALSE(a->AddAttribute("ok", "\x01"));
  EXPECT_TRUE(Logged(capture, "base::xml::XmlStanza::Attribute::Attribute", "value is invalid!"));
  // None of the refused calls may leave a trace, such as half a declaration.
  EXPECT_EQ(a->ToXml(), "<a/>");
  XmlStanza named("x y", "attr", "value");
  EXPECT_EQ(named.ToXml(), "");
}

TEST(XmlStanzaTest, AttributeFieldsStopAtFirstRejected) {
  hbtest::LogCapture capture;
  // The fields are checked in the order xmlns, value, name. A bad xmlns therefore leaves all of
  // them empty, while the bad value further down keeps the xmlns accepted before it and loses the
  // valid name that comes after it.
  XmlStanza::Attribute bad_xmlns("n", "v", "\x02");
  EXPECT_TRUE(Logged(capture, "base::xml::XmlStanza::Attribute::Attribute", "xmlns is invalid!"));
  EXPECT_EQ(bad_xmlns.name(), "");
  EXPECT_EQ(bad_xmlns.value(), "");
  EXPECT_FALSE(bad_xmlns);
  EXPECT_EQ(bad_xmlns.ToXml(), "");
  XmlStanza::Attribute bad_value(std::string("n"), std::string("\x02"), std::string("ns"));
  EXPECT_EQ(bad_value.xmlns(), "ns");
  EXPECT_EQ(bad_value.value(), "");
  EXPECT_EQ(bad_value.name(), "");
}

TEST(XmlStanzaTest, AttributeEqualityIgnoresPrefix) {
  XmlStanza::Attribute a("n", "v", "x");
  XmlStanza::Attribute b = a;
  // The copy is a separate object, and a different prefix alone does not make it unequal; a
  // different xmlns does.
  b.SetPrefix("p");
  EXPECT_TRUE(a == b);
  b.SetXmlns("y");
  EXPECT_TRUE(a != b);
}

TEST(XmlStanzaTest, DuplicateAttributes) {
  Ptr e = Make("e");
  EXPECT_TRUE(e->AddAttribute("a", "1"));
  EXPECT_FALSE(e->AddAttribute("a", "1"));
  // A duplicate means the same name with the same value. A second value under the same name is
  // accepted, and FindAttribute then answers the earlier one.
  EXPECT_TRUE(e->AddAttribute("a", "2"));
  EXPECT_FALSE(e->AddAttribute("b", ""));
  EXPECT_FALSE(e->AddAttribute("", "v"));
  EXPECT_FALSE(e->AddAttribute(std::shared_ptr<XmlStanza::Attribute>()));
  EXPECT_EQ(e->ToXml(), "<e a='1' a='2'/>");
  EXPECT_EQ(e->FindAttribute("a"), "1");
}

TEST(XmlStanzaTest, ReplaceMovesToEndRemoveTakesFirst) {
  Ptr e = Make("e");
  e->AddAttribute("a", "1");
  e->AddAttribute("b", "2");
  // The old attribute is taken out and the new one appended, so a moves behind b. A name not
  // present yet is simply added.
  EXPECT_TRUE(e->ReplaceAttribute("a", "3"));
  EXPECT_EQ(e->ToXml(), "<e b='2' a='3'/>");
  EXPECT_TRUE(e->ReplaceAttribute("c", "4"));
  EXPECT_EQ(e->ToXml(), "<e b='2' a='3' c='4'/>");
  EXPECT_TRUE(e->RemoveAttribute("b"));
  EXPECT_FALSE(e->RemoveAttribute("b"));
  EXPECT_EQ(e->ToXml(), "<e a='3' c='4'/>");
  // The new value is checked before the old attribute is removed, so a refusal loses nothing.
  EXPECT_FALSE(e->ReplaceAttribute("a", "bad\x01"));
  EXPECT_EQ(e->FindAttribute("a"), "3");
  // Unlike AddAttribute, this accepts an empty value.
  EXPECT_TRUE(e->ReplaceAttribute("c", ""));
  EXPECT_EQ(e->ToXml(), "<e a='3' c=''/>");
  EXPECT_TRUE(e->HasAttribute("a", "3"));
  EXPECT_FALSE(e->HasAttribute("a", ""));
}

TEST(XmlStanzaTest, MissingLookupsShareOneEmptyString) {
  Ptr e = Make("e");
  const std::string& first = e->FindAttribute("none");
  // The temporary stanza is destroyed at the end of this statement, so the reference must not
  // point into it. Comparing addresses shows that all misses answer one string that outlives the
  // stanzas.
  const std::string& second = Make("f")->FindAttribute("other");
  EXPECT_EQ(&first, &second);
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(&e->Xmlns("nope"), &first);
}

TEST(XmlStanzaTest, SetCDataKeepsChildrenAndAppendsText) {
  Ptr e = Make("e", "one");
  e->AddNewChild("c", "");
  e->AddCData("two");
  EXPECT_EQ(e->CData(), "onetwo");
  // Both text pieces are removed and the new text goes in after the child, not to where the first
  // piece stood.
  EXPECT_TRUE(e->SetCData("new"));
  EXPECT_EQ(e->ToXml(), "<e><c/>new</e>");
  EXPECT_EQ(e->CData(), "new");
}

TEST(XmlStanzaTest, InvalidTextIsRefused) {
  Ptr e = Make("e", "keep");
  for (std::string bad : {"\x01", "\x0B", "\xC0", "\xFF"}) {
    EXPECT_FALSE(e->AddCData(bad));
    // SetCData has to check the new text before it clears the old, or "keep" would be lost here.
    EXPECT_FALSE(e->SetCData(bad));
  }
  EXPECT_TRUE(e->AddCData("\t\n\r"));
  EXPECT_EQ(e->CData(), "keep\t\n\r");
}

TEST(XmlStanzaTest, CDataExcludesChildText) {
  Ptr e = Make("e", "a");
  e->AddNewChild("c", "inner");
  e->AddCData("b");
  EXPECT_EQ(e->CData(), "ab");
  EXPECT_EQ(e->FindChildCData("c"), "inner");
  EXPECT_EQ(e->FindChildCData("missing"), "");
}

TEST(XmlStanzaTest, NamespacesAndPrefixes) {
  Ptr root = Make("stream");
  root->SetPrefix("stream");
  EXPECT_TRUE(root->SetXmlns("jabber:client", ""));
  EXPECT_TRUE(root->SetXmlns("http://etherx.jabber.org/streams", "stream"));
  EXPECT_EQ(
      root->ToXml(),
      "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'/>");
  // Without an argument the stanza's own prefix is looked up, here "stream"; the empty string asks
  // for the default namespace.
  EXPECT_EQ(root->Xmlns(), "http://etherx.jabber.org/streams");
  EXPECT_EQ(root->Xmlns(""), "jabber:client");

  Ptr error = root->AddNewChild("error", "");
  error->SetPrefix("stream");
  Ptr inner = error->AddNewChild("text", "");
  inner->SetPrefix("stream");
  // Neither error nor inner declares the prefix, so the lookup climbs two parent links to reach
  // root.
  EXPECT_EQ(inner->Xmlns(), "http://etherx.jabber.org/streams");
  // The default namespace is not inherited.
  EXPECT_EQ(inner->Xmlns(""), "");

  EXPECT_FALSE(root->SetXmlns("http://etherx.jabber.org/streams", "stream"));
  EXPECT_TRUE(root->SetXmlns("urn:other", "stream"));
  EXPECT_EQ(inner->Xmlns(), "urn:other");
  // Rebinding the prefix appends another attribute and keeps the earlier one: the default
  // declaration plus two for "stream" make 3. Lookups answer the new binding.
  EXPECT_EQ(root->attributes().size(), 3u);

  root.reset();
  error.reset();
  // Holding a child does not keep its parents alive. Once they are gone, the prefix can't be
  // resolved any more.
  EXPECT_EQ(inner->parent(), nullptr);
  EXPECT_EQ(inner->Xmlns(), "");
}

TEST(XmlStanzaTest, DefaultNamespaceReadsOwnAttributeFirst) {
  Ptr e = Make("e");
  EXPECT_FALSE(e->SetXmlns("", ""));
  EXPECT_EQ(e->Xmlns(), "");
  EXPECT_TRUE(e->AddAttribute("xmlns", "urn:attr"));
  EXPECT_EQ(e->Xmlns(), "urn:attr");
  Ptr f = Make("f");
  f->SetXmlns("urn:field", "");
  // SetXmlns records the namespace in the stanza as well as in its attribute list, so the lookup
  // still answers after the attribute is removed.
  f->RemoveAttribute("xmlns");
  EXPECT_EQ(f->Xmlns(), "urn:field");
}

TEST(XmlStanzaTest, FindAndHasChild) {
  Ptr e = Make("e");
  Ptr first = e->AddNewChild("item", "x");
  Ptr second = e->AddNewChild("item", "id", "2");
  Ptr third = e->AddNewChild("item", "y");
  Ptr blank = e->AddNewChild("other", "");
  blank->AddAttribute(std::make_shared<XmlStanza::Attribute>("", "", ""));
  EXPECT_EQ(e->FindChild("item"), first);
  EXPECT_EQ(e->FindChild("item", "id", "2"), second);
  EXPECT_EQ(e->FindChild("item", "id", "3"), nullptr);
  EXPECT_TRUE(e->HasChild("item"));
  EXPECT_FALSE(e->HasChild("none"));
  EXPECT_TRUE(e->HasChild("item", "id", "2"));
  // Empty attribute name and value match only such an attribute.
  EXPECT_EQ(e->FindChild("item", "", ""), nullptr);
  EXPECT_EQ(e->FindChild("other", "", ""), blank);
  EXPECT_TRUE(e->HasChildWithCData("item", "y"));
  // The second item was made with an attribute and no text, so it is the one that matches the
  // empty string.
  EXPECT_TRUE(e->HasChildWithCData("item", ""));
  EXPECT_FALSE(e->HasChildWithCData("item", "z"));
  EXPECT_EQ(e->children().size(), 4u);
  EXPECT_EQ(first->parent(), e);
}

TEST(XmlStanzaTest, UnownedParentLeavesParentLinkEmpty) {
  XmlStanza holder("holder", "");
  Ptr child = Make("c");
  holder.AddChild(child);
  // The holder lives on the stack and no shared pointer owns it, so there is nothing for the
  // child's link to refer to. The child is still written.
  EXPECT_EQ(child->parent(), nullptr);
  EXPECT_EQ(holder.ToXml(), "<holder><c/></holder>");
}

TEST(XmlStanzaTest, EmptyChildIsLoggedAndIgnored) {
  hbtest::LogCapture capture;
  Ptr e = Make("e");
  e->AddChild(nullptr);
  EXPECT_TRUE(Logged(capture, "base::xml::XmlStanza::AddChild", "child is invalid!"));
  EXPECT_EQ(e->ToXml(), "<e/>");
}

TEST(XmlStanzaTest, CyclesAreRefused) {
  Ptr a = Make("a");
  Ptr b = a->AddNewChild("b", "");
  Ptr c = b->AddNewChild("c", "");
  a->AddChild(a);
  // The chain is a, b, c, so either of these would make the tree contain itself, and writing it
  // would never end.
  c->AddChild(a);
  c->AddChild(b);
  // A second parent with a stale link must not open a way round either.
  Ptr other = Make("other");
  other->AddChild(c);
  // c now hangs below both b and other, but parent() can name just one of them. Climbing parent
  // links alone could miss that a is above c.
  c->AddChild(a);
  EXPECT_TRUE(c->children().empty());
  EXPECT_EQ(a->ToXml(), "<a><b><c/></b></a>");
  // Assigning an ancestor into a descendant would also close a loop.
  *c = *a;
  EXPECT_EQ(c->Name(), "c");
  *a = *b;
  EXPECT_EQ(a->ToXml(), "<b><c/></b>");
}

TEST(XmlStanzaTest, FactoryIsInheritedByNewChildren) {
  int made = 0;
  XmlStanzaFactory counting = [&made](const std::string& name, const std::string& text) {
    ++made;
    return XmlStanza::MakeDefaultStanza(name, text);
  };
  auto root = std::make_shared<XmlStanza>("r", "", counting);
  Ptr child = root->AddNewChild("c", "");
  child->AddNewChild("g", "t");
  child->AddNewChildWithXmlns("n", "urn:n");
  // c, g and n make three. The root was built directly, and g and n show that a child passes the
  // factory on.
  EXPECT_EQ(made, 3);
  EXPECT_EQ(root->ToXml(), "<r><c><g>t</g><n xmlns='urn:n'/></c></r>");
}

TEST(XmlStanzaTest, FactoryMakingNothingAnswersEmpty) {
  auto root = std::make_shared<XmlStanza>(
      "r", "", [](const std::string&, const std::string&) { return Ptr(); });
  EXPECT_EQ(root->AddNewChild("c", "t"), nullptr);
  EXPECT_EQ(root->AddNewChild("c", "a", "b"), nullptr);
  EXPECT_EQ(root->AddNewChildWithXmlns("c", "urn"), nullptr);
  // A null from the factory is handed to the caller and not added to the child list.
  EXPECT_EQ(root->ToXml(), "<r/>");
}

TEST(XmlStanzaTest, CStringTextOverload) {
  Ptr e = Make("e");
  e->AddNewChild("a", "text");
  // Building a std::string from a null pointer is undefined, so null has to be caught first and
  // counts as no text.
  e->AddNewChild("b", static_cast<const char*>(nullptr));
  EXPECT_EQ(e->ToXml(), "<e><a>text</a><b/></e>");
}

TEST(XmlStanzaTest, CopiesShareSubtreesAndKeepParent) {
  Ptr root = Make("root");
  Ptr e = root->AddNewChild("e", "t");
  Ptr child = e->AddNewChild("c", "");
  e->SetXmlns("urn:p", "p");
  XmlStanza copy(*e);
  EXPECT_EQ(copy.ToXml(), e->ToXml());
  EXPECT_EQ(copy.children().front(), child);
  // The copy names root as its parent, but root does not list it, so it is not written as part of
  // root's tree.
  EXPECT_EQ(copy.parent(), root);
  EXPECT_EQ(root->children().size(), 1u);
  // Shared attribute objects: a change through one shows in both.
  copy.attributes().front()->SetValue("urn:q");
  EXPECT_EQ(e->FindAttribute("xmlns:p"), "urn:q");
  // The namespace map is a deep copy.
  copy.SetXmlns("urn:r", "p");
  // Attribute objects are shared and the namespace map is not: e shows "urn:q" in its attribute
  // and still resolves p to "urn:p".
  EXPECT_EQ(e->Xmlns("p"), "urn:p");

  Ptr target = Make("target", "old");
  *target = *e;
  EXPECT_EQ(target->ToXml(), e->ToXml());
  *target = *target;
  EXPECT_EQ(target->ToXml(), e->ToXml());
  // Assigning a stanza its own child keeps the child alive throughout.
  *e = *child;
  EXPECT_EQ(e->ToXml(), "<c/>");
}

TEST(XmlStanzaTest, DeepTreesSerialiseAndDieWithoutRecursion) {
  constexpr int kDepth = 200000;
  Ptr root = Make("d");
  XmlStanza* tip = root.get();
  // The raw pointer stays valid because each new stanza is owned by its parent's child list, and
  // root holds the chain.
  for (int i = 0; i < kDepth; ++i) tip = tip->AddNewChild("d", "").get();
  std::string xml = root->ToXml();
  // The 200000 outer elements take 7 bytes each and the innermost "<d/>" takes 4, which makes
  // 1400004.
  EXPECT_EQ(xml.size(), kDepth * 7u + 4u);
  EXPECT_EQ(xml.substr(xml.size() - 8), "</d></d>");
  root.reset();  // must not overflow the stack
}

}  // namespace
}  // namespace base::xml
