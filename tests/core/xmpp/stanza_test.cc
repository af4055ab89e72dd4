#include "core/xmpp/stanza.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/xml/xml_parser.h"
#include "core/xmpp/xmpp_constants.h"

namespace base::xmpp {
namespace {

TEST(StanzaTest, AccessorsAndSettersWithTypeMovingLast) {
  Stanza iq("iq", "");
  EXPECT_EQ(iq.From(), "");
  EXPECT_EQ(iq.Type(), "");
  EXPECT_TRUE(iq.SetType("get"));
  EXPECT_TRUE(iq.SetId("p1"));
  EXPECT_TRUE(iq.SetFrom("a@b/c"));
  EXPECT_TRUE(iq.SetTo("b"));
  EXPECT_EQ(iq.ToXml(), "<iq type='get' id='p1' from='a@b/c' to='b'/>");
  EXPECT_TRUE(iq.SetType("result"));
  EXPECT_EQ(iq.ToXml(), "<iq id='p1' from='a@b/c' to='b' type='result'/>");
  EXPECT_EQ(iq.Type(), "result");
  EXPECT_EQ(iq.Id(), "p1");
  EXPECT_EQ(iq.From(), "a@b/c");
  EXPECT_EQ(iq.To(), "b");
}

TEST(StanzaTest, CustomTagsStayOffTheWireAndTravelWithCopies) {
  Stanza message("message", "hi");
  EXPECT_EQ(message.CustomTagForName("k"), "");
  Stanza probe_copy(message);
  EXPECT_EQ(probe_copy.CustomTagForName("k"), "") << "a lookup must not insert the key";
  message.SetCustomTag("k", "1");
  message.SetCustomTag("k", "2");
  message.SetCustomTag(Stanza::kTagClientError, Stanza::kTagValueClientErrorUndefined);
  EXPECT_EQ(message.CustomTagForName("k"), "2");
  EXPECT_EQ(message.ToXml(), "<message>hi</message>");

  Stanza copy(message);
  Stanza assigned("x", "");
  assigned.SetCustomTag("old", "gone");
  assigned = message;
  for (const Stanza* s : {&copy, &assigned}) {
    EXPECT_EQ(s->CustomTagForName("k"), "2");
    EXPECT_EQ(s->CustomTagForName(Stanza::kTagClientError), "client_error.undefined");
    EXPECT_EQ(s->ToXml(), "<message>hi</message>");
  }
  EXPECT_EQ(assigned.CustomTagForName("old"), "");
  const Stanza& self = assigned;
  assigned = self;  // self-assignment keeps the tags
  EXPECT_EQ(assigned.CustomTagForName("k"), "2");
}

TEST(StanzaTest, ThreeStringConstructorSkipsAnEmptyValue) {
  EXPECT_EQ(Stanza("auth", kAttrXmlns, "").ToXml(), "<auth/>");
  EXPECT_EQ(Stanza("auth", "", kXmlnsSasl).ToXml(), "<auth/>");
  EXPECT_EQ(Stanza("auth", kAttrXmlns, kXmlnsSasl).ToXml(),
            "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
  EXPECT_EQ(Stanza().ToXml(), "");
}

TEST(StanzaTest, ExportedConstantTexts) {
  EXPECT_STREQ(Stanza::kTagClientError, "client_error");
  EXPECT_STREQ(Stanza::kTagValueClientErrorUndefined, "client_error.undefined");
  EXPECT_STREQ(Stanza::kTagValueClientErrorConnectionAbort, "client_error.connection_abort");
  EXPECT_STREQ(Stanza::kTagValueClientErrorConnectionNotEstablished,
               "client_error.connection_not_established");
  EXPECT_STREQ(Stanza::kTagValueClientErrorConnectionEstablishing,
               "client_error.connection_establishing");
  EXPECT_STREQ(Stanza::kTagValueClientErrorInvalidRequest, "client_error.invalid_request");
}

class Collector : public base::xml::XmlParser::Handler {
 public:
  void OnStanza(std::shared_ptr<base::xml::XmlStanza> stanza) override {
    stanzas.push_back(std::move(stanza));
  }
  std::vector<std::shared_ptr<base::xml::XmlStanza>> stanzas;
};

TEST(StanzaTest, ParsedElementsAreStanzasAtEveryLevelLocalChildrenAreNot) {
  Collector collector;
  auto parser = base::xml::CreateXmlParser(&collector, 1, &Stanza::MakeXmppStanza);
  ASSERT_EQ(parser->Parse("<stream:stream xmlns:stream='http://etherx.jabber.org/streams'>"
                          "<iq type='result' id='7'><query xmlns='q'><item>x</item></query>"
                          "</iq>",
                          false),
            0);
  ASSERT_EQ(collector.stanzas.size(), 1u);
  auto iq = std::dynamic_pointer_cast<Stanza>(collector.stanzas[0]);
  ASSERT_TRUE(iq);
  EXPECT_EQ(iq->Id(), "7");
  auto query = std::dynamic_pointer_cast<Stanza>(iq->FindChild("query"));
  ASSERT_TRUE(query);
  auto item = std::dynamic_pointer_cast<Stanza>(query->FindChild("item"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->CData(), "x");
  // The parser's stanzas hand its factory on to local children too.
  EXPECT_TRUE(std::dynamic_pointer_cast<Stanza>(iq->AddNewChild("extra", "")));

  Stanza local("iq", "");
  auto child = local.AddNewChild("ping", "");
  ASSERT_TRUE(child);
  EXPECT_FALSE(std::dynamic_pointer_cast<Stanza>(child));
}

}  // namespace
}  // namespace base::xmpp
