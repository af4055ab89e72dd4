/*
 * Feeds XML text to parsers made by CreateXmlParser and checks the status codes together with the
 * stanzas handed to the handler. A typical test gives the parser a Collector, calls Parse with one
 * or more chunks and compares the strings saved during the callbacks. Delivery happens inside
 * Parse, so results can be read as soon as it returns. A parser keeps state between calls: the
 * open document, a "<" held back from the end of a chunk, and a lasting failure after an error.
 * ParseXmlContent is the one-shot route, which answers the first stanza or null.
 */
#include "common/xml/xml_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace base::xml {
namespace {

using Ptr = std::shared_ptr<XmlStanza>;

// Records every delivered stanza with what could only be seen during the call.
struct Collector : XmlParser::Handler {
  // Takes its snapshots inside the callback, because the parent link may be empty later. Saving
  // comes before the optional hook, so a stanza is on record even when the hook throws or drops
  // the parser.
  void OnStanza(Ptr stanza) override {
    // A missing parent is stored as "". The local pointer keeps a live parent in existence while
    // its name is read.
    Ptr parent = stanza->parent();
    parents.push_back(parent ? parent->Name() : "");
    namespaces.push_back(stanza->Xmlns());
    xml.push_back(stanza->ToXml());
    stanzas.push_back(stanza);
    if (also) also(stanza);
  }
  // Shared ownership keeps the delivered trees alive until the vector is cleared or the Collector
  // dies.
  std::vector<Ptr> stanzas;
  std::vector<std::string> xml;
  std::vector<std::string> parents;
  std::vector<std::string> namespaces;
  // Extra step for a test to run during delivery; an empty function is skipped.
  std::function<void(const Ptr&)> also;
};

// The stream element is never closed, so this text has to be fed with the final flag off. Its four
// stanzas hold entities, a character reference, a three-byte UTF-8 character, CDATA, a comment and
// spaces that matter, which gives a chunk border many places to do harm.
const char kStream[] =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "to=\"example.com\" version='1.0'>\n"
    "  <stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
    "<mechanism>PLAIN</mechanism><mechanism>SCRAM-SHA-1</mechanism></mechanisms>"
    "</stream:features>\n"
    "  <message from='a@example.com/r' to='b@example.com' type='chat' id='m&amp;1'>"
    "<body>Hello &lt;world&gt; &#233; &amp; \xE2\x82\xAC <![CDATA[<raw> & stuff]]></body>"
    "<!-- a comment --><thread>t1</thread></message>\n"
    "  <iq type='result' id='x'/>\n"
    "  <presence><status>  spaced  text  </status><x xmlns='vcard-temp:x:update'>"
    "<photo>abc</photo></x></presence>\n";

// Splits the text at the given offsets and returns the stanzas as written back by ToXml. Cuts {3,
// 7} feed bytes 0 to 2, then 3 to 6, then the rest; no cuts feed the text in one piece. Offsets
// must ascend, since cut - start is unsigned and would wrap round.
std::vector<std::string> ParseInChunks(const std::string& text, const std::vector<size_t>& cuts) {
  Collector collector;
  auto parser = CreateXmlParser(&collector, 1, XmlStanza::MakeDefaultStanza);
  size_t start = 0;
  for (size_t cut : cuts) {
    EXPECT_EQ(parser->Parse(text.substr(start, cut - start), false), 0) << "cut at " << cut;
    start = cut;
  }
  EXPECT_EQ(parser->Parse(text.substr(start), false), 0);
  return collector.xml;
}

TEST(XmlParserTest, DeliversStreamStanzasAtDepthOne) {
  std::vector<std::string> whole = ParseInChunks(kStream, {});
  ASSERT_EQ(whole.size(), 4u);
  // The xmlns:stream declaration sits on the stream element, so this child is written with its
  // prefix but without the declaration.
  EXPECT_EQ(whole[0],
            "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
            "<mechanism>PLAIN</mechanism><mechanism>SCRAM-SHA-1</mechanism></mechanisms>"
            "</stream:features>");
  // The output is built from the tree, not copied from the input: &#233; comes back as the bytes
  // C3 A9, the CDATA text is joined to the text before it and escaped, and the comment is gone.
  EXPECT_EQ(whole[1],
            "<message from='a@example.com/r' to='b@example.com' type='chat' id='m&amp;1'>"
            "<body>Hello &lt;world&gt; \xC3\xA9 &amp; \xE2\x82\xAC &lt;raw&gt; &amp; stuff</body>"
            "<thread>t1</thread></message>");
  EXPECT_EQ(whole[2], "<iq type='result' id='x'/>");
  // Leading, doubled and trailing spaces inside an element are text and must survive.
  EXPECT_EQ(whole[3],
            "<presence><status>  spaced  text  </status><x xmlns='vcard-temp:x:update'>"
            "<photo>abc</photo></x></presence>");
}

TEST(XmlParserTest, EveryCutGivesTheSameStanzas) {
  const std::string text = kStream;
  const std::vector<std::string> whole = ParseInChunks(text, {});
  // A cut at 0 would just put an empty chunk in front, so the loop starts at 1. Some cuts split
  // the character E2 82 AC between its bytes, so the parser has to carry partial characters too.
  for (size_t cut = 1; cut < text.size(); ++cut) {
    ASSERT_EQ(ParseInChunks(text, {cut}), whole) << "cut at " << cut;
  }
  std::vector<size_t> every_byte;
  for (size_t cut = 1; cut < text.size(); ++cut) every_byte.push_back(cut);
  EXPECT_EQ(ParseInChunks(text, every_byte), whole);
  // Pairs of cuts through the busiest stretch (attribute values, entities,
  // a "<" at the end of one chunk and "/" or "!" at the start of the next).
  const size_t from = text.find("<message");
  const size_t to = text.find("</message>");
  // The steps of 3 and 7 keep the number of pairs down. Starting b at a + 1 keeps the cuts
  // ascending, as ParseInChunks needs, and lets the middle chunk shrink to one byte.
  for (size_t a = from; a < to; a += 3) {
    for (size_t b = a + 1; b < to; b += 7) {
      ASSERT_EQ(ParseInChunks(text, {a, b}), whole) << a << "," << b;
    }
  }
}

TEST(XmlParserTest, LoneLessThanIsCarried) {
  Collector collector;
  auto parser = CreateXmlParser(&collector, 1, nullptr);
  EXPECT_EQ(parser->Parse("<r><a/>", false), 0);
  // Status 0 here means that nothing wrong has been seen yet; a bad sequence that begins with a
  // held "<" is reported by a later call.
  EXPECT_EQ(parser->Parse("<", false), 0);
  EXPECT_EQ(parser->Parse("<", false), 0);
  EXPECT_EQ(collector.xml.size(), 1u);
  // The two carried "<" arrive in front of this chunk; the second makes "<<"
  // which is not well-formed, so just one is carried at a time.
  EXPECT_NE(parser->Parse("b/>", false), 0);
}

TEST(XmlParserTest, CarriedLessThanSurvivesARestart) {
  Collector collector;
  auto parser = CreateXmlParser(&collector, 1, nullptr);
  EXPECT_EQ(parser->Parse("<s><a/>", false), 0);
  // The chunk opens a new document and ends in "<". The restart must not drop that held character,
  // or the next chunk would be the plain text "b/>" and no second stanza would come.
  EXPECT_EQ(parser->Parse("<?xml version='1.0'?><s><", false), 0);
  EXPECT_EQ(parser->Parse("b/>", false), 0);
  ASSERT_EQ(collector.xml.size(), 2u);
  EXPECT_EQ(collector.xml[1], "<b/>");

  // The same when the restart comes from a declaration inside the chunk.
  Collector whole;
  auto documents = CreateXmlParser(&whole, 0, nullptr);
  // At depth 0 both document elements are delivered. The "<" held at the end belongs to the second
  // document and joins "c/>" to make its child.
  EXPECT_EQ(documents->Parse("<a/><?xml version='1.0'?><b><", false), 0);
  EXPECT_EQ(documents->Parse("c/></b>", false), 0);
  EXPECT_EQ(whole.xml, (std::vector<std::string>{"<a/>", "<b><c/></b>"}));
}

TEST(XmlParserTest, NewDocumentRestartsTheTokenizer) {
  Collector collector;
  auto parser = CreateXmlParser(&collector, 1, nullptr);
  ASSERT_EQ(parser->Parse("<?xml version='1.0'?><stream:stream xmlns:stream='urn:s'>", false), 0);
  ASSERT_EQ(parser->Parse("<stream:features/>", false), 0);
  // The first stream element is still open here. A chunk that starts with a declaration drops that
  // document without an error, unlike a declaration further inside a chunk, which needs the
  // document before it to be complete.
  ASSERT_EQ(parser->Parse("<?xml version='1.0'?><stream:stream xmlns:stream='urn:t'><a/>", false),
            0);
  ASSERT_EQ(parser->Parse("<b/>", false), 0);
  ASSERT_EQ(collector.xml.size(), 3u);
  // The first stanza of a document still sees the root as its parent; the later <b/> does not.
  // Handlers therefore can't rely on parent() for stanzas after the first.
  EXPECT_EQ(collector.parents, (std::vector<std::string>{"stream", "stream", ""}));
  // The prefix is declared on the root alone, so this value was found through the parent link
  // during the callback.
  EXPECT_EQ(collector.namespaces[0], "urn:s");
  EXPECT_EQ(collector.xml[1], "<a/>");
}

TEST(XmlParserTest, DeclarationCutAcrossChunksStillRestarts) {
  Collector collector;
  auto parser = CreateXmlParser(&collector, 1, nullptr);
  ASSERT_EQ(parser->Parse("<s><x/><", false), 0);
  // The held "<" goes in front of this chunk, which then starts with "<?" and counts as a new
  // document although <s> is open.
  ASSERT_EQ(parser->Parse("?xml version='1.0'?><t><y/>", false), 0);
  ASSERT_EQ(collector.parents, (std::vector<std::string>{"s", "t"}));
}

TEST(XmlParserTest, DeclarationInsideAChunkEndsTheDocument) {
  // Two documents stand in one string, but the one-shot call answers the first stanza it gets.
  auto first = ParseXmlContent("<a/><?xml version='1.0'?><b/>", 0, nullptr);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ToXml(), "<a/>");

  Collector collector;
  auto parser = CreateXmlParser(&collector, 0, nullptr);
  EXPECT_EQ(parser->Parse("<a/><?xml version='1.0'?><b/>", false), 0);
  // The restart inside the previous chunk leaves the parser ready for a further one at the start
  // of this chunk.
  EXPECT_EQ(parser->Parse("<?xml version='1.0'?><c x='1'/>", false), 0);
  EXPECT_EQ(collector.xml, (std::vector<std::string>{"<a/>", "<b/>", "<c x='1'/>"}));
}

TEST(XmlParserTest, UnfinishedDocumentBeforeDeclarationFails) {
  auto parser = CreateXmlParser(nullptr, 1, nullptr);
  // <s> is still open when the declaration comes up in the middle of the chunk, so the old
  // document is ended as incomplete and its status is returned.
  EXPECT_EQ(parser->Parse("<s><a/><?xml version='1.0'?><s>", false), 3);
}

// "<?" is a new document only between markup; inside character data of
// these kinds a peer may send it. Each text is fed whole and cut at every
// byte, and the restart still follows.
TEST(XmlParserTest, QuestionMarkAfterLessThanInsideMarkupDoesNotRestart) {
  struct Case {
    const char* text;
    std::vector<std::string> stanzas;
  };
  const Case cases[] = {
      {"<s><m><![CDATA[a<?b]]></m><n/>", {"<m>a&lt;?b</m>", "<n/>"}},
      {"<s><m><![CDATA[<?xml version='1.0'?>]]]></m><n/>",
       {"<m>&lt;?xml version=&apos;1.0&apos;?&gt;]</m>", "<n/>"}},
      {"<s><m><!-- a<?b --></m><n/>", {"<m/>", "<n/>"}},
      {"<s><m><!-- -<?b- --></m><n/>", {"<m/>", "<n/>"}},
      {"<!DOCTYPE s [<!ENTITY e '<?x'>]><s><n/>", {"<n/>"}},
      // Quotes of both kinds and a ">" inside a value do not end the tag.
      {"<s><m a='x>y\"' b=\"'>\"/><n/>", {"<m a='x&gt;y&quot;' b='&apos;&gt;'/>", "<n/>"}},
  };
  // The stream restarts afterwards, as an XMPP stream does after its
  // negotiation: a chunk that starts with a new declaration.
  const auto parse_then_restart = [](const std::string& text, size_t cut) {
    // A new parser and Collector for each cut keep the rounds independent. The third call shows
    // that the parser's view of the markup is back to normal after the tricky text: had it still
    // believed itself inside a comment or CDATA, <u/> would be missing.
    Collector collector;
    auto parser = CreateXmlParser(&collector, 1, nullptr);
    EXPECT_EQ(parser->Parse(text.substr(0, cut), false), 0);
    EXPECT_EQ(parser->Parse(text.substr(cut), false), 0);
    EXPECT_EQ(parser->Parse("<?xml version='1.0'?><t><u/>", false), 0);
    return collector.xml;
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    std::vector<std::string> expected = c.stanzas;
    expected.push_back("<u/>");
    // Cut 0 feeds an empty first chunk, so it stands for the whole text in one piece.
    for (size_t cut = 0; cut < text.size(); ++cut) {
      ASSERT_EQ(parse_then_restart(text, cut), expected) << text << " cut at " << cut;
    }
  }
  // A chunk that starts with "<?" inside a CDATA section is no new document.
  Collector collector;
  auto parser = CreateXmlParser(&collector, 1, nullptr);
  EXPECT_EQ(parser->Parse("<s><m><![CDATA[a", false), 0);
  EXPECT_EQ(parser->Parse("<?b]]></m>", false), 0);
  EXPECT_EQ(collector.xml, (std::vector<std::string>{"<m>a&lt;?b</m>"}));
  // Inside an attribute value "<" is not well-formed: an error, not a stanza
  // of a restarted stream.
  auto attribute = CreateXmlParser(&collector, 1, nullptr);
  EXPECT_NE(attribute->Parse("<s><m a='<?x'/><n/>", false), 0);
  // The Collector is shared with the parser above and held one stanza already; an unchanged count
  // means that neither <m> nor <n/> was delivered after the error.
  EXPECT_EQ(collector.xml.size(), 1u);
}

// Depth 0 delivers the document element, 1 its children, 2 its grandchildren. For depth 2 that is
// <x/> inside <a>, while <b> has no child to give; at depth 3 nothing exists, which is still a
// success.
TEST(XmlParserTest, DepthRule) {
  const std::string doc = "<r><a><x/></a><b>t</b></r>";
  struct Case {
    int depth;
    std::vector<std::string> xml;
    std::vector<std::string> parents;
  } cases[] = {
      {0, {doc}, {""}},
      {1, {"<a><x/></a>", "<b>t</b>"}, {"r", ""}},
      {2, {"<x/>"}, {"a"}},
      {3, {}, {}},
  };
  for (const auto& c : cases) {
    Collector collector;
    auto parser = CreateXmlParser(&collector, c.depth, nullptr);
    EXPECT_EQ(parser->Parse(doc, true), 0);
    EXPECT_EQ(collector.xml, c.xml) << "depth " << c.depth;
    EXPECT_EQ(collector.parents, c.parents) << "depth " << c.depth;
  }
}

TEST(XmlParserTest, AttributesAndDeclarations) {
  Collector collector;
  auto parser = CreateXmlParser(&collector, 0, nullptr);
  ASSERT_EQ(parser->Parse("<p:e xmlns:p='urn:p' xmlns='urn:d' empty='' xml:lang='en' "
                          "xmlns:q='' a='&apos;&quot;'/>",
                          true),
            0);
  ASSERT_EQ(collector.stanzas.size(), 1u);
  Ptr e = collector.stanzas[0];
  EXPECT_EQ(e->Name(), "e");
  EXPECT_EQ(e->Prefix(), "p");
  EXPECT_EQ(e->Xmlns(), "urn:p");
  EXPECT_EQ(e->Xmlns(""), "urn:d");
  EXPECT_EQ(e->Xmlns("q"), "");
  // Attributes with an empty value are left out of the stanza, as is the empty declaration for q,
  // so neither shows up in the text written below.
  EXPECT_FALSE(e->HasAttribute("empty", ""));
  EXPECT_EQ(e->FindAttribute("xml:lang"), "en");
  EXPECT_EQ(e->ToXml(), "<p:e xmlns:p='urn:p' xmlns='urn:d' xml:lang='en' a='&apos;&quot;'/>");
}

// Comparing each of the 40000 entries with those before it would take about 800 million
// comparisons, so the duplicate test has to work by lookup for long lists.
TEST(XmlParserTest, ManyAttributesAndDeclarationsStayLinear) {
  std::string doc = "<e";
  for (int i = 0; i < 20000; ++i) {
    doc += " a" + std::to_string(i) + "='v'";
    doc += " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
  }
  doc += "/>";
  auto e = ParseXmlContent(doc, 0, nullptr);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->attributes().size(), 40000u);
  EXPECT_EQ(e->Xmlns("p19999"), "urn:19999");
}

TEST(XmlParserTest, AttributesEqualToFactoryMadeOnesAreRefused) {
  // The factory's own attribute takes part in the duplicate test, for short
  // and for long attribute lists alike.
  XmlStanzaFactory factory = [](const std::string& name, const std::string&) -> Ptr {
    // The element already carries a='1' before the parser adds what it read from the document.
    return std::make_shared<XmlStanza>(name, "a", "1");
  };
  for (int extra : {0, 40}) {
    std::string doc = "<e";
    for (int i = 0; i < extra; ++i) doc += " b" + std::to_string(i) + "='v'";
    doc += " a='1' xmlns='urn:x'/>";
    auto e = ParseXmlContent(doc, 0, factory);
    ASSERT_TRUE(e);
    // For extra = 40 the list holds the factory's a, 40 b attributes and xmlns, 42 in all; the
    // a='1' from the document equals the first one and is dropped.
    EXPECT_EQ(e->attributes().size(), static_cast<size_t>(extra) + 2) << extra;
    EXPECT_EQ(e->attributes().front()->name(), "a");
    EXPECT_EQ(e->attributes().back()->name(), "xmlns");
  }
}

TEST(XmlParserTest, WhitespaceBetweenStanzasIsNoText) {
  Collector collector;
  auto parser = CreateXmlParser(&collector, 1, nullptr);
  ASSERT_EQ(parser->Parse("<s> <a> <b/> </a>\n\t<c/>  \n  <d>x</d> </s>", true), 0);
  ASSERT_EQ(collector.stanzas.size(), 3u);
  // Spaces directly inside <s> belong to no stanza, while the same spaces inside <a> are kept as
  // its text.
  EXPECT_EQ(collector.xml[0], "<a> <b/> </a>");
  EXPECT_EQ(collector.stanzas[1]->nodes().size(), 0u);
  EXPECT_EQ(collector.stanzas[2]->CData(), "x");
}

TEST(XmlParserTest, EmptyFinalChunkLeavesDocumentOpen) {
  Collector collector;
  auto parser = CreateXmlParser(&collector, 0, nullptr);
  EXPECT_EQ(parser->Parse("<r>", false), 0);
  // An empty chunk does not end the document even with the final flag set, and neither does a null
  // pointer with length 0. The closing tag that follows is still accepted.
  EXPECT_EQ(parser->Parse("", true), 0);
  EXPECT_EQ(parser->Parse(nullptr, 0, true), 0);
  EXPECT_EQ(parser->Parse("</r>", true), 0);
  EXPECT_EQ(collector.xml, (std::vector<std::string>{"<r/>"}));
}

TEST(XmlParserTest, FinalChunkRestartsForTheNextDocument) {
  Collector collector;
  auto parser = CreateXmlParser(&collector, 0, nullptr);
  EXPECT_EQ(parser->Parse("<a/>", true), 0);
  // Without the restart a second root element would be refused, as "<a/><b/>" is in
  // TokenizerErrorCodes.
  EXPECT_EQ(parser->Parse("<b/>", true), 0);
  EXPECT_EQ(collector.xml, (std::vector<std::string>{"<a/>", "<b/>"}));
}

TEST(XmlParserTest, MalformedInputThenAlways41) {
  hbtest::LogCapture capture;
  Collector collector;
  auto parser = CreateXmlParser(&collector, 1, nullptr);
  // <a/> was complete before the mismatch, so it has been delivered even though the call as a
  // whole fails.
  EXPECT_EQ(parser->Parse("<s><a/><b></c>", false), 7);
  EXPECT_EQ(collector.xml, (std::vector<std::string>{"<a/>"}));
  bool found = false;
  for (const auto& entry : capture.Entries()) {
    // rfind with position 0 tests for a prefix, which leaves the byte index at the end of the
    // message open.
    if (entry.level == 3 && entry.function == "base::xml::XmlParserImpl::ParserXMLBuffer" &&
        entry.message.rfind("#ERROR# status->0, error->[7:mismatched tag] at byte index->", 0) ==
            0) {
      found = true;
    }
  }
  EXPECT_TRUE(found);
  capture.Clear();
  EXPECT_EQ(parser->Parse("<d/>", false), 41);
  // A failed parser stays failed: not even a declaration at the start of a chunk brings it back.
  // Callers need a new parser.
  EXPECT_EQ(parser->Parse("<?xml version='1.0'?><s>", false), 41);
  EXPECT_TRUE(capture.Contains(3, "error->[41:"));
  EXPECT_EQ(collector.xml.size(), 1u);
}

TEST(XmlParserTest, TokenizerErrorCodes) {
  struct Case {
    std::string text;
    int code;
  } cases[] = {
      {"<a b=>", 4}, {"<a></b>", 7}, {"<a/><b/>", 9}, {"  ", 3}, {"<a>&bogus;</a>", 11},
  };
  for (const auto& c : cases) {
    // Each case needs its own parser, since one error would turn the later answers into 41. The
    // final flag matters for "  ", which is wrong just because no element follows.
    auto parser = CreateXmlParser(nullptr, 0, nullptr);
    EXPECT_EQ(parser->Parse(c.text, true), c.code) << c.text;
  }
}

TEST(XmlParserTest, DeepDocumentIsRefusedWithoutCrashing) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<d>";
  Collector collector;
  auto parser = CreateXmlParser(&collector, 0, nullptr);
  // No limit is set here, so this runs into the default one, long before the input ends.
  EXPECT_EQ(parser->Parse(deep, false), kXmlErrorDepthLimit);
  EXPECT_EQ(parser->Parse("</d>", false), 41);
  EXPECT_EQ(ParseXmlContent(deep, 0, nullptr), nullptr);
}

TEST(XmlParserTest, DeepTreeWithinARaisedLimitParsesAndDies) {
  constexpr int kDepth = 100000;
  std::string deep;
  for (int i = 0; i < kDepth; ++i) deep += "<d>";
  for (int i = 0; i < kDepth; ++i) deep += "</d>";
  auto request = std::make_unique<XmlParser::Request>();
  request->depth = 0;
  request->max_depth = kDepth;
  Collector collector;
  auto parser = CreateXmlParser(std::move(request), &collector, nullptr);
  ASSERT_EQ(parser->Parse(deep, true), 0);
  ASSERT_EQ(collector.stanzas.size(), 1u);
  // Each of the 99999 outer levels writes "<d>" and "</d>", 7 bytes, and the innermost writes
  // "<d/>", 4 bytes: 699997 in all.
  EXPECT_EQ(collector.xml[0].size(), (kDepth - 1) * 7u + 4u);
  collector.stanzas.clear();  // teardown must not recurse
}

TEST(XmlParserTest, DepthLimitCountsOpenElements) {
  auto request = std::make_unique<XmlParser::Request>();
  request->depth = 0;
  request->max_depth = 3;
  auto parser = CreateXmlParser(std::move(request), nullptr, nullptr);
  // The document has five elements but at most three open at a time, which the limit of 3 allows.
  // In the next one <d> would be the fourth open element.
  EXPECT_EQ(parser->Parse("<a><b><c/></b><b><c/></b></a>", true), 0);
  EXPECT_EQ(parser->Parse("<a><b><c><d/></c></b></a>", true), kXmlErrorDepthLimit);
}

TEST(XmlParserTest, TreeSizeLimit) {
  hbtest::LogCapture capture;
  auto request = std::make_unique<XmlParser::Request>();
  request->max_tree_bytes = 64 * 1024;
  Collector collector;
  auto parser = CreateXmlParser(std::move(request), &collector, nullptr);
  std::string small = "<m>" + std::string(1000, 'x') + "</m>";
  ASSERT_EQ(parser->Parse("<s>", false), 0);
  // Stanzas below the limit pass, one after another.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(parser->Parse(small, false), 0);
  std::string big = "<m>";
  for (int i = 0; i < 100000; ++i) big += "<i/>";
  // <m> is never closed, so the limit has to act while the tree grows instead of at delivery.
  EXPECT_EQ(parser->Parse(big, false), kXmlErrorTreeSizeLimit);
  EXPECT_EQ(collector.xml.size(), 200u);
  EXPECT_TRUE(capture.Contains(3, "error->[1002:"));
}

TEST(XmlParserTest, ReentrantParseIsRefused) {
  Collector collector;
  auto parser = CreateXmlParser(&collector, 1, nullptr);
  std::vector<int> inner;
  collector.also = [&](const Ptr&) {
    // Both inner calls are refused, including the empty chunk that would otherwise answer 0. Two
    // stanzas with two calls each give the four codes below, and the outer call carries on
    // undisturbed.
    inner.push_back(parser->Parse("<x/>", false));
    inner.push_back(parser->Parse("", false));
  };
  EXPECT_EQ(parser->Parse("<s><a/><b/>", false), 0);
  EXPECT_EQ(inner, (std::vector<int>{kXmlErrorReentrantParse, kXmlErrorReentrantParse,
                                     kXmlErrorReentrantParse, kXmlErrorReentrantParse}));
  EXPECT_EQ(collector.xml, (std::vector<std::string>{"<a/>", "<b/>"}));
}

TEST(XmlParserTest, ThrowingHandlerEndsTheFeed) {
  Collector collector;
  collector.also = [](const Ptr& stanza) {
    if (stanza->Name() == "bad") throw std::runtime_error("handler");
  };
  auto parser = CreateXmlParser(&collector, 1, nullptr);
  // The exception does not leave Parse but becomes a status. <bad/> is on record because the
  // Collector saves before it runs the hook, and <c/> is never delivered.
  EXPECT_EQ(parser->Parse("<s><a/><bad/><c/>", false), kXmlErrorCallbackFailed);
  EXPECT_EQ(collector.xml, (std::vector<std::string>{"<a/>", "<bad/>"}));
  EXPECT_EQ(parser->Parse("<d/>", false), 41);
}

TEST(XmlParserTest, ThrowingFactoryEndsTheFeed) {
  XmlStanzaFactory factory = [](const std::string& name, const std::string& text) -> Ptr {
    if (name == "boom") throw std::runtime_error("factory");
    return XmlStanza::MakeDefaultStanza(name, text);
  };
  auto parser = CreateXmlParser(nullptr, 0, factory);
  // An exception from the factory is turned into the same status as one from the handler.
  EXPECT_EQ(parser->Parse("<r><boom/></r>", true), kXmlErrorCallbackFailed);
}

TEST(XmlParserTest, HandlerMayDropTheLastReference) {
  Collector collector;
  auto parser = CreateXmlParser(&collector, 1, nullptr);
  std::weak_ptr<XmlParser> weak = parser;
  collector.also = [&](const Ptr&) { parser.reset(); };
  std::shared_ptr<XmlParser> feeding = parser;
  // After feeding is reset, parser is the sole owner, and the hook resets it during the first
  // stanza. Parse must hold a reference of its own: both stanzas still arrive, and the object is
  // gone once the call has returned.
  XmlParser* raw = feeding.get();
  feeding.reset();
  EXPECT_EQ(raw->Parse("<s><a/><b/>", false), 0);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(collector.xml.size(), 2u);
}

TEST(XmlParserTest, FactoryMakesEveryElement) {
  struct Tagged : XmlStanza {
    using XmlStanza::XmlStanza;
  };
  XmlStanzaFactory factory = [](const std::string& name, const std::string& text) -> Ptr {
    return std::make_shared<Tagged>(name, text);
  };
  Collector collector;
  auto parser = CreateXmlParser(&collector, 1, factory);
  ASSERT_EQ(parser->Parse("<s><iq><query><item/></query></iq>", false), 0);
  ASSERT_EQ(collector.stanzas.size(), 1u);
  std::vector<const XmlStanza*> all{collector.stanzas[0].get()};
  // The vector grows while it is walked, so the loop uses an index; iterators would be invalidated
  // by push_back. It visits iq, query and item.
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_NE(dynamic_cast<const Tagged*>(all[i]), nullptr) << all[i]->Name();
    for (const auto& child : all[i]->children()) all.push_back(child.get());
  }
  EXPECT_EQ(all.size(), 3u);
  // Children added later through the delivered stanza use the same factory.
  EXPECT_NE(dynamic_cast<Tagged*>(collector.stanzas[0]->AddNewChild("n", "").get()), nullptr);
}

TEST(XmlParserTest, ElementsTheFactoryRefusesAreLeftOut) {
  XmlStanzaFactory factory = [](const std::string& name, const std::string& text) -> Ptr {
    if (name == "skip") return nullptr;
    return XmlStanza::MakeDefaultStanza(name, text);
  };
  Collector collector;
  auto parser = CreateXmlParser(&collector, 1, factory);
  // Refusing <skip> removes its whole subtree, text included, both at the delivery depth and below
  // it. The x that follows the inner <skip/> still lands in <keep>.
  ASSERT_EQ(parser->Parse("<s><skip><a>t<b/></a></skip><keep><skip/>x</keep>", false), 0);
  EXPECT_EQ(collector.xml, (std::vector<std::string>{"<keep>x</keep>"}));
}

TEST(XmlParserTest, HandlerSwitchAndFirstResult) {
  auto first = ParseXmlContent(std::string("<r><a/><b/></r>"), 1, nullptr);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ToXml(), "<a/>");
  // A well-formed document with nothing at the wanted depth answers null, just as a truncated one
  // does, so the caller can't tell the two apart.
  EXPECT_EQ(ParseXmlContent("<r/>", 4, 1, nullptr), nullptr);
  EXPECT_EQ(ParseXmlContent("<r", 2, 0, nullptr), nullptr);

  Collector collector;
  auto parser = CreateXmlParser(nullptr, 1, nullptr);
  // With no handler set, <a/> is parsed and dropped; it is not kept for the handler set
  // afterwards.
  EXPECT_EQ(parser->Parse("<s><a/>", false), 0);
  parser->SetHandler(&collector);
  EXPECT_EQ(parser->Parse("<b/>", false), 0);
  parser->SetHandler(nullptr);
  EXPECT_EQ(parser->Parse("<c/>", false), 0);
  EXPECT_EQ(collector.xml, (std::vector<std::string>{"<b/>"}));
}

TEST(XmlParserTest, EmptyRequestUsesDefaultDepth) {
  Collector collector;
  auto parser = CreateXmlParser(std::unique_ptr<XmlParser::Request>(), &collector, nullptr);
  // A null request is allowed and stands for default settings, under which children of the root
  // are delivered.
  ASSERT_EQ(parser->Parse("<s><a/></s>", true), 0);
  EXPECT_EQ(collector.xml, (std::vector<std::string>{"<a/>"}));
}

}  // namespace
}  // namespace base::xml
