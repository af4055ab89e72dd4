/*
 * Checks three negotiation steps, resource binding, session and compression, by feeding parsed XML
 * to their handlers and recording what comes back. Steps derives from all three: a Start call ends
 * in an override that stores the serialised request, and an answer ends in a callback that stores
 * a jid, a count or a code. The answer tables use a fresh Steps for each row, because its vectors
 * only grow. The last test leaves the handlers aside and runs pairs of compressors against the
 * inflation limit.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/xml/xml_parser.h"
#include "core/xmpp/xmpp_bind_handler.h"
#include "core/xmpp/xmpp_compression_handler.h"
#include "core/xmpp/xmpp_session_handler.h"
#include "tests/support/log_capture.h"

namespace base::xmpp {
namespace {

// The factory argument makes the parser build Stanza nodes. The cast gives null if the root is of
// another type.
std::shared_ptr<Stanza> Parse(const std::string& xml) {
  return std::dynamic_pointer_cast<Stanza>(
      base::xml::ParseXmlContent(xml, 0, &Stanza::MakeXmppStanza));
}

// Failures of all three steps land in one vector. The session and compression bases each have a
// HandleStanza, so calls on a Steps must name the base they mean.
struct Steps : XmppBindHandler, XmppSessionHandler, XmppCompressionHandler {
  void OnBindDone(const std::string& jid, std::map<std::string, std::string> r) override {
    bound = jid;
    result = std::move(r);
  }
  void OnBindFailed(int code) override { failures.push_back(code); }
  int SendBindData(std::shared_ptr<Stanza> s) override { return Send(*s); }
  void OnSessionEstablished() override { ++sessions; }
  void OnSessionFailed(int code) override { failures.push_back(code); }
  int SendSessionData(std::shared_ptr<Stanza> s) override { return Send(*s); }
  int SendCompressionData(std::shared_ptr<Stanza> s) override { return Send(*s); }
  void OnCompressionFailed(int code) override { failures.push_back(code); }
  void OnCompressed(int method) override { compressed.push_back(method); }
  // Stores the request as text and returns send_result, so a test can play a failing send.
  int Send(const Stanza& s) {
    sent.push_back(s.ToXml());
    return send_result;
  }

  // Starts as "-" and not empty, so a bind that delivered an empty jid would differ from no bind
  // at all.
  std::string bound = "-";
  std::map<std::string, std::string> result;
  std::vector<int> failures, compressed;
  std::vector<std::string> sent;
  int sessions = 0;
  int send_result = 0;
};

// The id 'x' is not that of any request, so the tables also show that an answer is taken without a
// matching id.
std::string Iq(const std::string& type, const std::string& body) {
  return "<iq type='" + type + "' id='x'>" + body + "</iq>";
}

TEST(BindTest, RequestTexts) {
  Steps steps;
  steps.StartBind("desk<1>");
  // An empty resource is not left out: the request still carries an empty resource element.
  steps.StartBind("");
  EXPECT_EQ(
      steps.sent[0],
      "<iq type='set' id='xmpp-internal-bind-resource-id'><bind "
      "xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>desk&lt;1&gt;</resource></bind></iq>");
  EXPECT_EQ(steps.sent[1],
            "<iq type='set' id='xmpp-internal-bind-resource-id'><bind "
            "xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource/></bind></iq>");
  steps.send_result = 249;
  // The code returned by the send comes back from StartBind unchanged.
  EXPECT_EQ(steps.StartBind("r"), 249);
}

TEST(BindTest, AnswerTable) {
  const std::string ns = " xmlns='urn:ietf:params:xml:ns:xmpp-bind'";
  // A result binds with the jid or, without one, with the resource; with neither it fails with
  // 340. An error is judged by the condition inside its error element: conflict gives 342, an
  // unknown condition 349, and no error element at all 340. The types get and set are left for
  // others, with no callback.
  struct Case {
    std::string xml;
    bool taken;
    std::string bound;  // "-": not bound
    int failure;        // 0: none
  } cases[] = {
      {Iq("result", "<bind" + ns + "><jid>a@b/c</jid></bind>"), true, "a@b/c", 0},
      {Iq("result", "<bind" + ns + "><resource>only</resource></bind>"), true, "only", 0},
      {Iq("result", "<bind" + ns + "/>"), true, "-", 340},
      {Iq("result", ""), true, "-", 340},
      {Iq("error", "<bind" + ns + "/><error><conflict/></error>"), true, "-", 342},
      {Iq("error", "<bind" + ns + "/><error><temporary-auth-failure/></error>"), true, "-", 309},
      {Iq("error", "<bind" + ns + "/><error><not-allowed/></error>"), true, "-", 341},
      {Iq("error", "<bind" + ns + "/><error><bad-request/></error>"), true, "-", 343},
      {Iq("error", "<bind" + ns + "/><error><made-up/></error>"), true, "-", 349},
      {Iq("error", "<bind" + ns + "/>"), true, "-", 340},
      // The standard reply to the request with its id: no bind child.
      {"<iq type='error' id='xmpp-internal-bind-resource-id'><error type='cancel'>"
       "<conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>",
       true, "-", 342},
      {Iq("get", "<bind" + ns + "/>"), false, "-", 0},
      {Iq("set", "<bind" + ns + "/>"), false, "-", 0},
  };
  hbtest::LogCapture capture;
  for (const auto& c : cases) {
    Steps steps;
    EXPECT_EQ(steps.ProcessBindStream(Parse(c.xml)), c.taken) << c.xml;
    EXPECT_EQ(steps.bound, c.bound) << c.xml;
    EXPECT_EQ(steps.failures, c.failure ? std::vector<int>{c.failure} : std::vector<int>{})
        << c.xml;
  }
  // This text comes from the row whose result has an empty bind element: that failure is logged
  // together with the stanza.
  EXPECT_TRUE(capture.Contains(2, "bind error:<iq type='result' id='x'><bind"));
  Steps steps;
  steps.ProcessBindStream(Parse(Iq("result", "<bind" + ns + "><jid>a@b/c</jid><x>1</x></bind>")));
  // The children of the bind element are handed over by name, including ones the handler does not
  // know, such as x.
  EXPECT_EQ(steps.result, (std::map<std::string, std::string>{{"jid", "a@b/c"}, {"x", "1"}}));
}

TEST(SessionTest, RequestAndAnswerTable) {
  Steps steps;
  steps.StartSession();
  EXPECT_EQ(steps.sent[0],
            "<iq type='set' id='xmpp-internal-establish-session-id'><session "
            "xmlns='urn:ietf:params:xml:ns:xmpp-session'/></iq>");
  // An empty result is enough to establish the session. For errors, a missing error element (353)
  // is kept apart from an unknown condition (359).
  struct Case {
    std::string xml;
    bool taken;
    int sessions, failure;
  } cases[] = {
      {Iq("result", ""), true, 1, 0},
      {Iq("error", "<error><forbidden/></error>"), true, 0, 352},
      {Iq("error", "<error><conflict/></error>"), true, 0, 351},
      {Iq("error", "<error><internal-server-error/></error>"), true, 0, 350},
      {Iq("error", "<error><other/></error>"), true, 0, 359},
      {Iq("error", ""), true, 0, 353},
      {Iq("get", ""), false, 0, 0},
      {Iq("set", ""), false, 0, 0},
  };
  for (const auto& c : cases) {
    Steps s;
    EXPECT_EQ(s.XmppSessionHandler::HandleStanza(Parse(c.xml)), c.taken) << c.xml;
    EXPECT_EQ(s.sessions, c.sessions) << c.xml;
    EXPECT_EQ(s.failures, c.failure ? std::vector<int>{c.failure} : std::vector<int>{}) << c.xml;
  }
}

TEST(CompressionTest, MethodsRequestAndAnswers) {
  // The mask has the value 1 when zlib is offered. Names are compared exactly, so upper case or a
  // leading space does not count, and unknown methods such as lzw add nothing.
  struct Method {
    std::string xml;
    int mask;
  } methods[] = {
      {"<compression><method>lzw</method><method>zlib</method></compression>", 1},
      {"<compression><method>ZLIB</method></compression>", 0},
      {"<compression><method> zlib</method></compression>", 0},
      {"<compression><method>lzw</method></compression>", 0},
  };
  for (const auto& m : methods) {
    EXPECT_EQ(XmppCompressionHandler::ParseMethods(Parse(m.xml)), m.mask) << m.xml;
  }
  Steps steps;
  steps.StartCompression(1);
  EXPECT_EQ(
      steps.sent[0],
      "<compress xmlns='http://jabber.org/protocol/compress'><method>zlib</method></compress>");
  const std::string ns = " xmlns='http://jabber.org/protocol/compress'";
  EXPECT_TRUE(steps.XmppCompressionHandler::HandleStanza(Parse("<compressed" + ns + "/>")));
  EXPECT_EQ(steps.compressed, std::vector<int>{1});
  // setup-failed wins over unsupported-method even when it comes second, so the first row gives
  // 252 and not 251. An unknown or missing condition gives 259.
  struct Failure {
    std::string children;
    int code;
  } failures[] = {{"<unsupported-method/><setup-failed/>", 252},
                  {"<processing-failed/>", 253},
                  {"<unsupported-method/>", 251},
                  {"<other/>", 259},
                  {"", 259}};
  for (const auto& f : failures) {
    Steps s;
    // A failure is always taken, whether or not its condition is known.
    EXPECT_TRUE(s.XmppCompressionHandler::HandleStanza(
        Parse("<failure" + ns + ">" + f.children + "</failure>")));
    EXPECT_EQ(s.failures, std::vector<int>{f.code}) << f.children;
  }
  EXPECT_FALSE(steps.XmppCompressionHandler::HandleStanza(Parse("<other" + ns + "/>")));
}

TEST(CompressionTest, TheInflationCapPerChunk) {
  // The two texts lie 4096 bytes on either side of the limit. Repeated letters compress to very
  // little, so it is the inflated size that decides, not the size on the wire.
  std::string just_under(kMaxInflatedChunk - 4096, 'a');
  std::string over(kMaxInflatedChunk + 4096, 'a');
  for (const auto& [text, ok] : {std::pair{just_under, true}, std::pair{over, false}}) {
    auto sender = CreateStreamCompressor();
    auto receiver = CreateStreamCompressor();
    std::string wire, back;
    ASSERT_TRUE(sender->Compress(text, &wire));
    EXPECT_EQ(receiver->Decompress(wire, &back), ok) << text.size();
    if (ok) {
      EXPECT_EQ(back, text);
    } else {
      std::string more;
      // The sender is still in order and the new chunk is tiny, so a refusal can only come from
      // the receiver's earlier failure.
      ASSERT_TRUE(sender->Compress("<x/>", &more));
      EXPECT_FALSE(receiver->Decompress(more, &back)) << "the stream stays failed";
    }
  }
  // One continuous stream across chunks.
  auto sender = CreateStreamCompressor();
  auto receiver = CreateStreamCompressor();
  std::string back;
  for (const std::string& chunk : {std::string("<a/>"), std::string("<b/>")}) {
    std::string wire;
    ASSERT_TRUE(sender->Compress(chunk, &wire));
    // back is not cleared between chunks, so the comparison below holds only if Decompress
    // replaces the old content: appending would give "<a/><b/>" in the second round.
    ASSERT_TRUE(receiver->Decompress(wire, &back));
    EXPECT_EQ(back, chunk);
  }
}

}  // namespace
}  // namespace base::xmpp
