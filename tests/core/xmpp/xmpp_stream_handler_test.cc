/*
 * Checks how XmppStreamHandler routes what a server sends and how XmppStreamReader turns text into
 * stanzas. RecordingStream is both the handler under test and the reader's receiver: it passes a
 * delivered stanza to ProcessStream, and its overrides note which route was taken. Some tests call
 * ProcessStream directly with parsed elements; others feed text in chunks, where order matters
 * because the header is held back until a stanza follows.
 */
#include "core/xmpp/xmpp_stream_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/xml/xml_parser.h"
#include "core/xmpp/xmpp_constants.h"
#include "core/xmpp/xmpp_stream_reader.h"
#include "tests/support/log_capture.h"

namespace base::xmpp {
namespace {

// The stream tag is left open, as it stays open while an XMPP stream lasts and the stanzas arrive
// as its children.
constexpr char kHeaderOpen[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s-1' version='1.0'>";

std::shared_ptr<Stanza> Parse(const std::string& xml) {
  return std::dynamic_pointer_cast<Stanza>(
      base::xml::ParseXmlContent(xml, 0, &Stanza::MakeXmppStanza));
}

// Records every route the handler takes.
class RecordingStream : public XmppStreamHandler, public XmppStreamReader::Handler {
 public:
  RecordingStream() : XmppStreamHandler(kXmlnsClient, "en") {}

  int SendStreamData(const std::string& data) override {
    sent.push_back(data);
    return 0;
  }
  void OnStreamError(int code) override { events.push_back("error " + std::to_string(code)); }
  void HandleStreamFeatures(int features, std::shared_ptr<Stanza>) override {
    events.push_back("features " + std::to_string(features));
  }
  void HandleTlsStreamHandshake() override { events.push_back("proceed"); }
  // Returns false, yet ProcessStreamTable expects ProcessStream to take the compression elements,
  // so that result does not come from this value.
  bool HandleCompressionStanza(std::shared_ptr<Stanza> s) override {
    events.push_back("compression " + s->Name());
    return false;
  }
  bool HandleSaslStanza(std::shared_ptr<Stanza> s) override {
    events.push_back("sasl " + s->Name());
    return true;
  }
  bool HandleBindStanza(std::shared_ptr<Stanza> s) override {
    events.push_back("bind " + s->Id());
    return true;
  }
  bool HandleSessionStanza(std::shared_ptr<Stanza> s) override {
    events.push_back("session " + s->Id());
    return true;
  }
  // The name and the verdict are recorded before on_stanza runs, so a Restart in the hook comes
  // after the handler has dealt with the stanza. Entries of seen and taken with the same index
  // belong together.
  void OnStreamStanza(std::shared_ptr<Stanza> stanza) override {
    seen.push_back(stanza->Name());
    taken.push_back(ProcessStream(stanza));
    if (on_stanza) on_stanza(*stanza);
  }

  std::vector<std::string> sent, events, seen;
  std::vector<bool> taken;
  std::function<void(const Stanza&)> on_stanza;
};

TEST(StreamHandlerTest, HeaderBytesAreExactAndRepeat) {
  RecordingStream stream;
  ASSERT_EQ(stream.StartStream("localhost"), 0);
  ASSERT_EQ(stream.StartStream("localhost"), 0);
  // Compared byte for byte, including the two blanks before xml:lang. A second call must give the
  // same text, since a login opens the stream again after SASL.
  const std::string expected =
      "<?xml version='1.0' ?><stream:stream to='localhost' xmlns='jabber:client' "
      "xmlns:stream='http://etherx.jabber.org/streams'  xml:lang='en' version='1.0'>";
  EXPECT_EQ(stream.sent[0], expected);
  EXPECT_EQ(stream.sent[1], expected);
  // The domain goes into an attribute in single quotes, so a raw quote would end it early.
  stream.StartStream("a'b<c");
  EXPECT_NE(stream.sent[2].find("to='a&apos;b&lt;c'"), std::string::npos);
  stream.StartTls();
  stream.CloseStream();
  stream.SendRestrictedXmlError();
  EXPECT_EQ(stream.sent[3], "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
  EXPECT_EQ(stream.sent[4], "</stream:stream>");
  EXPECT_EQ(stream.sent[5],
            "<stream:error><restricted-xml xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
            "</stream:error>");
}

TEST(StreamHandlerTest, VersionTable) {
  // The outcomes fit a comparison by leading number, not by text: 10.1 is refused although it
  // begins with 1, while 1x passes. A missing version is refused too.
  struct Case {
    std::string version;
    bool accepted;
  } cases[] = {{"1.0", true}, {"0.9", true},  {"1", true},     {".5", true},
               {"1x", true},  {"2.0", false}, {"10.1", false}, {"", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(XmppStreamHandler::AcceptsVersion(c.version), c.accepted) << c.version;
    RecordingStream stream;
    std::string header = "<stream id='x'" +
                         (c.version.empty() ? std::string() : " version='" + c.version + "'") +
                         "/>";
    // A refused header is still taken; the refusal shows as error 100, not in the return value.
    EXPECT_TRUE(stream.ProcessStream(Parse(header)));
    if (c.accepted) {
      EXPECT_TRUE(stream.events.empty()) << c.version;
      EXPECT_EQ(stream.stream_id(), "x");
    } else {
      EXPECT_EQ(stream.events, std::vector<std::string>{"error 100"}) << c.version;
    }
  }
}

TEST(StreamHandlerTest, ReaderDeliversARealHeaderBeforeItsFirstStanza) {
  hbtest::LogCapture capture;
  RecordingStream stream;
  XmppStreamReader reader(&stream);
  ASSERT_EQ(reader.Feed(kHeaderOpen), 0);
  // The header alone delivers nothing; it reaches the handler with the first complete stanza after
  // it, and ahead of that stanza.
  EXPECT_TRUE(stream.seen.empty());
  ASSERT_EQ(reader.Feed("<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"
                        "</stream:features><proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"),
            0);
  EXPECT_EQ(stream.seen, (std::vector<std::string>{"stream", "features", "proceed"}));
  EXPECT_EQ(stream.events, (std::vector<std::string>{"features 8", "proceed"}));
  EXPECT_EQ(stream.stream_id(), "s-1");
  EXPECT_TRUE(capture.Contains(5, "stream id s-1"));

  RecordingStream old_server;
  XmppStreamReader old_reader(&old_server);
  old_reader.Feed(
      "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' version='2.0'>"
      "<stream:features/>");
  // Error 100 does not stop the reader: the features after the refused header still arrive.
  EXPECT_EQ(old_server.events, (std::vector<std::string>{"error 100", "features 0"}));
}

TEST(StreamHandlerTest, ProcessStreamTable) {
  // Rows with taken false expect no event. Features count by namespace as well as name, so a bare
  // starttls adds nothing. In a stream error the text child is skipped, and an unknown condition
  // gives 999. For an iq, a child in the bind namespace outweighs the id: the row with the session
  // id and a bind child goes to bind. Without such a child the internal id decides, and an error
  // reply to the bind is routed there too.
  struct Case {
    std::string xml;
    bool taken;
    std::string event;  // empty: nothing
  } cases[] = {
      {"<stream:features xmlns:stream='http://etherx.jabber.org/streams'>"
       "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"
       "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"
       "<compression xmlns='http://jabber.org/features/compress'/>"
       "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/><unbind "
       "xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
       "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/>"
       "<register xmlns='http://jabber.org/features/iq-register'/>"
       "<auth xmlns='http://jabber.org/features/iq-auth'/><sm xmlns='urn:xmpp:sm:3'/>"
       "<csi xmlns='urn:xmpp:csi:0'/></stream:features>",
       true,
       "features " + std::to_string(1 | 2 | 4 | 8 | 16 | 32 | 0x4000 | 0x8000 | 0x10000 | 0x20000)},
      {"<features><starttls/><bind xmlns='other'/></features>", true, "features 0"},
      {"<stream:error xmlns:stream='http://etherx.jabber.org/streams'><text>x</text>"
       "<host-unknown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>",
       true, "error 107"},
      {"<stream:error xmlns:stream='http://etherx.jabber.org/streams'><made-up/></stream:error>",
       true, "error 999"},
      // After the features a stream error has no ancestors: known by its prefix.
      {"<stream:error><conflict/></stream:error>", true, "error 104"},
      {"<error xmlns='http://etherx.jabber.org/streams'><conflict/></error>", true, "error 104"},
      {"<other:error><conflict/></other:error>", false, ""},
      {"<stream:other xmlns:stream='http://etherx.jabber.org/streams'/>", false, ""},
      {"<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", true, "proceed"},
      {"<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", true, "error 300"},
      {"<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", false, ""},
      {"<compressed xmlns='http://jabber.org/protocol/compress'/>", true, "compression compressed"},
      {"<anything xmlns='http://jabber.org/protocol/compress'/>", true, "compression anything"},
      {"<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>", true, "sasl success"},
      {"<iq type='result' id='xmpp-internal-establish-session-id'>"
       "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></iq>",
       true, "bind xmpp-internal-establish-session-id"},
      {"<iq type='result' id='xmpp-internal-establish-session-id'/>", true,
       "session xmpp-internal-establish-session-id"},
      {"<iq type='error' id='xmpp-internal-bind-resource-id'>"
       "<error type='cancel'><conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>",
       true, "bind xmpp-internal-bind-resource-id"},
      {"<iq type='error' id='other'><error type='cancel'/></iq>", false, ""},
      {"<iq type='error' id='other'><error xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></iq>", true,
       "bind other"},
      {"<message><body>hi</body></message>", false, ""},
  };
  for (const auto& c : cases) {
    RecordingStream stream;
    auto stanza = Parse(c.xml);
    ASSERT_TRUE(stanza) << c.xml;
    EXPECT_EQ(stream.ProcessStream(stanza), c.taken) << c.xml;
    std::vector<std::string> expected;
    // An empty event leaves the expected list empty, so the row also checks that no other route
    // ran.
    if (!c.event.empty()) expected.push_back(c.event);
    EXPECT_EQ(stream.events, expected) << c.xml;
  }
}

TEST(StreamHandlerTest, TheStreamPrefixFollowsTheServersHeader) {
  RecordingStream stream;
  XmppStreamReader reader(&stream);
  reader.Feed(
      "<s:stream xmlns:s='http://etherx.jabber.org/streams' version='1.0'>"
      "<s:features/><s:error><conflict/></s:error><stream:error><conflict/></stream:error>");
  // The header binds the prefix s, so s:error is a stream error and stream:error is not: the last
  // entry of taken is false and error 104 appears once. In ProcessStreamTable no header came
  // first, and there stream:error is recognised.
  EXPECT_EQ(stream.events, (std::vector<std::string>{"features 0", "error 104"}));
  EXPECT_EQ(stream.taken, (std::vector<bool>{true, true, true, false}));
}

TEST(StreamHandlerTest, StreamErrorLogsTheElement) {
  hbtest::LogCapture capture;
  RecordingStream stream;
  auto error = Parse("<stream:error><text>t</text><host-unknown/></stream:error>");
  // The text child does not affect the code, but it is kept in the logged element.
  EXPECT_EQ(stream.GetStreamError(error), 107);
  EXPECT_TRUE(capture.Contains(2, "stream error[107]:<stream:error><text>t</text>"));
}

TEST(StreamReaderTest, RestartAfterABadChunkAndMidChunk) {
  RecordingStream stream;
  XmppStreamReader reader(&stream);
  reader.Feed(kHeaderOpen);
  // The closing tag does not match, which breaks the parser; it then refuses even well-formed
  // input until Restart.
  EXPECT_NE(reader.Feed("<a></b>"), 0);
  EXPECT_NE(reader.Feed("<features/>"), 0) << "a failed parser refuses what follows";
  reader.Restart();
  // A new stream without the XML declaration.
  EXPECT_EQ(reader.Feed("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
                        "version='1.0' id='s-2'><stream:features/>"),
            0);
  // The first header is absent: it was still waiting for a stanza when the bad chunk arrived, and
  // it does not survive the Restart.
  EXPECT_EQ(stream.seen, (std::vector<std::string>{"stream", "features"}));
  EXPECT_EQ(stream.stream_id(), "s-2");

  // A Restart from inside the handler: nothing more of that chunk arrives.
  stream.seen.clear();
  stream.on_stanza = [&](const Stanza& s) {
    if (s.Name() == "proceed") reader.Restart();
  };
  // Feed returns 0 although the rest of the chunk is dropped: neither the features nor the success
  // may reach the handler, as they belong to the stream that was given up.
  EXPECT_EQ(reader.Feed("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"
                        "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"
                        "</stream:features><success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"),
            0);
  EXPECT_EQ(stream.seen, std::vector<std::string>{"proceed"});
  stream.on_stanza = nullptr;
  // Dropping the tail does not leave the parser failed, so a new header is accepted without
  // another Restart.
  EXPECT_EQ(reader.Feed(kHeaderOpen + std::string("<stream:features/>")), 0);
  EXPECT_EQ(stream.seen, (std::vector<std::string>{"proceed", "stream", "features"}));
}

TEST(StreamReaderTest, RestartWhileHandingTheHeaderDropsItsStanza) {
  RecordingStream stream;
  XmppStreamReader reader(&stream);
  // The header is handed over once the features element follows, so both are due at that moment.
  // The Restart must drop the pending features too, or a stanza of the abandoned stream would get
  // through.
  stream.on_stanza = [&](const Stanza& s) {
    if (s.Name() == "stream") reader.Restart();
  };
  reader.Feed(kHeaderOpen + std::string("<stream:features/>"));
  EXPECT_EQ(stream.seen, std::vector<std::string>{"stream"});
}

}  // namespace
}  // namespace base::xmpp
