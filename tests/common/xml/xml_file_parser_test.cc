// test-label: threading
#include "common/xml/xml_file_parser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <vector>

#include "common/utils/crypto_util.h"
#include "core/threading/looper_thread.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace base::xml {
namespace {

using hbtest::Hex;

// A test-only key pair: 32 and 16 upper-case hex characters whose codes are
// the key and IV bytes.
constexpr char kKey[] = "00112233445566778899AABBCCDDEEFF";
constexpr char kIv[] = "0F1E2D3C4B5A6978";

// One encrypted line as the openssl tool writes it: Base64 of AES-256-CTR.
std::string OpensslLine(const hbtest::TempDir& dir, const std::string& piece) {
  hbtest::WriteFile(dir.File("piece"), piece);
  std::string command = "openssl enc -aes-256-ctr -nosalt -base64 -A -K " + Hex(kKey) + " -iv " +
                        Hex(kIv) + " -in " + dir.File("piece") + " -out " + dir.File("line");
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return hbtest::ReadFile(dir.File("line"));
}

TEST(ParseXmlFileTest, PlainLinesAreJoinedWithoutSeparator) {
  hbtest::TempDir dir;
  struct Case {
    const char* what;
    std::string content;
    int depth;
    std::string name;  // empty: no result
    std::string text;
  } cases[] = {
      {"text spanning lines loses its line breaks", "<root><t>ab\ncd</t></root>", 1, "t", "abcd"},
      {"CR LF lines", "<?xml version='1.0'?>\r\n<root>\r\n<a/>\r\n</root>\r\n", 1, "a", ""},
      {"depth 0 answers the document element", "<root>\n<a/></root>", 0, "root", ""},
      {"attributes touching across a line break fail", "<root><a x='1'\ny='2'/></root>", 1, "", ""},
      {"unterminated document still answers what completed", "<root><a/><b>", 1, "a", ""},
  };
  for (const Case& c : cases) {
    hbtest::WriteFile(dir.File("f.xml"), c.content);
    auto stanza = ParseXmlFile(dir.File("f.xml"), false, c.depth, XmlStanza::MakeDefaultStanza);
    if (c.name.empty()) {
      EXPECT_EQ(stanza, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(stanza, nullptr) << c.what;
    EXPECT_EQ(stanza->Name(), c.name) << c.what;
    EXPECT_EQ(stanza->CData(), c.text) << c.what;
  }
}

TEST(ParseXmlFileTest, MissingFileLogsAndDoesNotCreateIt) {
  hbtest::TempDir dir;
  hbtest::LogCapture capture;
  std::string path = dir.File("missing.xml");
  EXPECT_EQ(ParseXmlFile(path, false, 1, XmlStanza::MakeDefaultStanza), nullptr);
  EXPECT_TRUE(capture.Contains(3, "Open file failed! path=[" + path + "]"));
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(ParseXmlFileTest, EncryptedLinesMadeByOpenssl) {
  hbtest::TempDir dir;
  ASSERT_TRUE(util::crypto::SetContentKey(kKey, kIv));
  std::string file = OpensslLine(dir, "<root><item id='1'>") +
                     "\n\r\n" +  // an empty line adds nothing
                     OpensslLine(dir, "hello</item>") + "\r\n" + OpensslLine(dir, "</root>");
  hbtest::WriteFile(dir.File("enc.xml"), file);
  auto stanza = ParseXmlFile(dir.File("enc.xml"), true, 1, XmlStanza::MakeDefaultStanza);
  ASSERT_NE(stanza, nullptr);
  EXPECT_EQ(stanza->Name(), "item");
  EXPECT_EQ(stanza->FindAttribute("id"), "1");
  EXPECT_EQ(stanza->CData(), "hello");
}

TEST(ParseXmlFileTest, DamagedEncryptedLineAnswersEmpty) {
  hbtest::TempDir dir;
  ASSERT_TRUE(util::crypto::SetContentKey(kKey, kIv));
  hbtest::LogCapture capture;
  // Without the damaged line's piece the document would still parse, into a
  // different element: it must not be answered.
  std::string file = OpensslLine(dir, "<root>") + "\n" + "!!not base64!!\n" +
                     OpensslLine(dir, "<b/></root>") + "\n";
  hbtest::WriteFile(dir.File("enc.xml"), file);
  EXPECT_EQ(ParseXmlFile(dir.File("enc.xml"), true, 1, XmlStanza::MakeDefaultStanza), nullptr);
  EXPECT_TRUE(capture.Contains(3, "damaged encrypted line"));
}

TEST(ParseXmlFileTest, EncryptedFileWithoutKeyAnswersEmptyWithOneLine) {
  hbtest::TempDir dir;
  hbtest::LogCapture capture;
  hbtest::WriteFile(dir.File("enc.xml"), "AAAA\nBBBB\nCCCC\n");
  EXPECT_EQ(ParseXmlFile(dir.File("enc.xml"), true, 1, XmlStanza::MakeDefaultStanza), nullptr);
  int lines = 0;
  for (const auto& e : capture.Entries())
    lines += e.message.find("no content key") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

class Collector : public XmlParser::Handler {
 public:
  void OnStanza(std::shared_ptr<XmlStanza> stanza) override {
    if (released.load()) late_calls.fetch_add(1);
    if (!threading::LooperThread::IsCurrentLooper(threading::LooperThread::FileLooper())) {
      on_file_looper = false;
    }
    names.Add(stanza->Name());
  }

  hbtest::Recorder<std::string> names;
  std::atomic<bool> on_file_looper{true};
  std::atomic<bool> released{false};
  std::atomic<int> late_calls{0};
};

class XmlFileParserTest : public ::testing::Test {
 protected:
  void SetUp() override { threading::LooperThread::InitializeLoopers("xf"); }
  void TearDown() override { threading::LooperThread::UnInitializeLoopers(); }
  hbtest::TempDir dir_;
};

TEST_F(XmlFileParserTest, DeliversEveryStanzaOnTheFileLooperKeepingLineBreaks) {
  // The line break alone separates the attributes: fine for a chunked read.
  hbtest::WriteFile(dir_.File("f.xml"), "<root><a x='1'\ny='2'/>\n<b/><c>text</c><d>");
  Collector collector;
  auto request = std::make_unique<XmlFileParser::Request>();
  request->path = dir_.File("f.xml");
  auto parser = CreateXmlFileParser(std::move(request), &collector, XmlStanza::MakeDefaultStanza);
  ASSERT_TRUE(collector.names.WaitForCount(3));
  EXPECT_EQ(collector.names.values(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(collector.on_file_looper);
}

TEST_F(XmlFileParserTest, MissingFileDeliversNothing) {
  Collector collector;
  auto request = std::make_unique<XmlFileParser::Request>();
  request->path = dir_.File("missing.xml");
  auto parser = CreateXmlFileParser(std::move(request), &collector, XmlStanza::MakeDefaultStanza);
  // Everything the file looper had to do is done once a later task runs.
  std::promise<void> done;
  threading::LooperThread::FileLooper()->PostRunnable([&] { done.set_value(); }, 0);
  done.get_future().wait();
  EXPECT_TRUE(collector.names.empty());
}

TEST_F(XmlFileParserTest, ReleaseDuringAParseStopsDeliveryAtOnce) {
  std::string big = "<root>";
  for (int i = 0; i < 200000; ++i) big += "<item n='" + std::to_string(i) + "'>some text</item>";
  big += "</root>";
  for (int round = 0; round < 5; ++round) {
    // A file of its own per round: the reader opens exclusively, and the
    // previous round's reader may still hold its file until its read in
    // flight completes.
    std::string path = dir_.File("big" + std::to_string(round) + ".xml");
    hbtest::WriteFile(path, big);
    Collector collector;
    auto request = std::make_unique<XmlFileParser::Request>();
    request->path = path;
    auto parser = CreateXmlFileParser(std::move(request), &collector, XmlStanza::MakeDefaultStanza);
    ASSERT_TRUE(collector.names.WaitForCount(1 + static_cast<size_t>(round) * 1000));
    parser.reset();  // from the test thread while the file looper parses
    collector.released = true;
    std::promise<void> done;
    threading::LooperThread::FileLooper()->PostRunnable([&] { done.set_value(); }, 0);
    done.get_future().wait();
    EXPECT_EQ(collector.late_calls.load(), 0);
  }
}

// The handler may drop the last reference from inside its own call: the
// stanzas left in the chunk in hand go nowhere (a late one would reach a
// destroyed object, which AddressSanitizer reports).
TEST_F(XmlFileParserTest, ReleaseFromInsideTheHandlerStopsDelivery) {
  class Releaser : public XmlParser::Handler {
   public:
    void OnStanza(std::shared_ptr<XmlStanza>) override {
      std::shared_ptr<XmlFileParser> last;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return handed_over; });
        ++calls;
        last = std::move(parser);
        changed.notify_all();
      }
      last.reset();  // the release, on the file looper inside the callback
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<XmlFileParser> parser;
    bool handed_over = false;
    int calls = 0;
  };
  hbtest::WriteFile(dir_.File("f.xml"), "<root><a/><b/><c/><d/><e/></root>");
  Releaser releaser;
  auto request = std::make_unique<XmlFileParser::Request>();
  request->path = dir_.File("f.xml");
  auto parser = CreateXmlFileParser(std::move(request), &releaser, XmlStanza::MakeDefaultStanza);
  {
    std::unique_lock<std::mutex> lock(releaser.mutex);
    releaser.parser = std::move(parser);
    releaser.handed_over = true;
    releaser.changed.notify_all();
    ASSERT_TRUE(
        releaser.changed.wait_for(lock, hbtest::kLongWait, [&] { return releaser.calls > 0; }));
  }
  std::promise<void> done;
  threading::LooperThread::FileLooper()->PostRunnable([&] { done.set_value(); }, 0);
  done.get_future().wait();
  std::lock_guard<std::mutex> lock(releaser.mutex);
  EXPECT_EQ(releaser.calls, 1);
  EXPECT_EQ(releaser.parser, nullptr);
}

}  // namespace
}  // namespace base::xml
