#include "common/xml/xml_file_parser.h"

#include <atomic>
#include <fstream>
#include <mutex>

#include "common/log/logging.h"
#include "common/utils/content_key.h"
#include "common/utils/crypto_util.h"
#include "common/utils/file_util.h"
#include "common/xml/xml_parser_internal.h"
#include "core/file/file_reader.h"
#include "core/threading/looper_thread.h"

namespace base::xml {
namespace {

// A line without its end: LF, or CR LF.
bool ReadLine(std::ifstream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Passes the parser's stanzas on to the host's handler. A parse in progress
// holds it, so a release from inside the handler leaves the rest of the
// chunk with nowhere to go instead of a destroyed object.
class StanzaRelay : public XmlParser::Handler {
 public:
  explicit StanzaRelay(XmlParser::Handler* handler) : handler_(handler) {}
  void Set(XmlParser::Handler* handler) { handler_.store(handler); }
  void OnStanza(std::shared_ptr<XmlStanza> stanza) override {
    if (XmlParser::Handler* handler = handler_.load()) handler->OnStanza(std::move(stanza));
  }

 private:
  std::atomic<XmlParser::Handler*> handler_;
};

class XmlFileParserImpl : public XmlFileParser, public base::file::FileReader::Delegate {
 public:
  XmlFileParserImpl(std::unique_ptr<Request> request, XmlParser::Handler* handler,
                    XmlStanzaFactory factory)
      : relay_(std::make_shared<StanzaRelay>(handler)), request_(std::move(request)) {
    parser_ = CreateXmlParser(relay_.get(), request_->depth, std::move(factory));
  }

  // The reader goes first and outside the lock: destroying it waits for a
  // callback in progress on the file looper (which may use the parser) and
  // guarantees that none follows; only then is the parser released.
  ~XmlFileParserImpl() override {
    relay_->Set(nullptr);
    std::unique_ptr<base::file::FileReader> reader;
    std::shared_ptr<XmlParser> parser;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reader = std::move(reader_);
      parser = std::move(parser_);
    }
    reader.reset();
    parser.reset();
  }

  void Start() {
    auto request = std::make_unique<base::file::FileReader::Request>();
    request->path = request_->path;
    auto reader = base::file::CreateFileReader(std::move(request),
                                               base::threading::LooperThread::FileLooper(), this);
    base::file::FileReader* started = reader.get();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reader_ = std::move(reader);
    }
    started->Start();
  }

  void SetHandler(XmlParser::Handler* handler) override { relay_->Set(handler); }

  void OnReadStart(base::file::FileReader*, uint64_t) override {}

  void OnReadData(base::file::FileReader*, const uint8_t* data, uint64_t length) override {
    std::shared_ptr<StanzaRelay> relay = relay_;  // the parser's handler, kept for the parse
    std::shared_ptr<XmlParser> parser;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      parser = parser_;
    }
    if (parser) parser->Parse(reinterpret_cast<const char*>(data), length, false);
  }

  // No final piece: text after the last complete element is dropped.
  void OnReadEnd(base::file::FileReader*, int32_t, const char*) override {
    std::unique_ptr<base::file::FileReader> reader;
    std::shared_ptr<XmlParser> parser;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reader = std::move(reader_);
      parser = std::move(parser_);
    }
  }

 private:
  const std::shared_ptr<StanzaRelay> relay_;
  std::shared_ptr<Request> request_;
  std::mutex mutex_;  // guards reader_ and parser_ between the host and the file looper
  std::unique_ptr<base::file::FileReader> reader_;
  std::shared_ptr<XmlParser> parser_;
};

}  // namespace

std::shared_ptr<XmlStanza> ParseXmlFile(const std::string& path, bool encrypted, int depth,
                                        XmlStanzaFactory factory) {
  std::ifstream in = util::file::CreateIfStream(path, util::file::kStreamIn);
  if (!in.is_open()) {
    HB_LOG_ERROR << "Open file failed! path=[" << path << "]";
    return nullptr;
  }
  if (encrypted && !util::crypto::GetContentKey()) {
    HB_LOG_ERROR << "no content key set, cannot read encrypted file: " << path;
    return nullptr;
  }
  // Without a handler the parser keeps the first element completed at the depth.
  std::shared_ptr<XmlParser> parser = CreateXmlParser(nullptr, depth, std::move(factory));
  std::string line;
  while (ReadLine(in, line)) {
    if (!encrypted) {
      parser->Parse(line, false);
      continue;
    }
    if (line.empty()) continue;
    std::string plain = util::crypto::DecryptString(util::crypto::Decode64(line));
    // A damaged line would silently make a different document.
    if (plain.empty()) {
      HB_LOG_ERROR << "damaged encrypted line in " << path;
      return nullptr;
    }
    parser->Parse(plain, false);
  }
  return internal::FirstResult(*parser);
}

std::shared_ptr<XmlFileParser> CreateXmlFileParser(std::unique_ptr<XmlFileParser::Request> request,
                                                   XmlParser::Handler* handler,
                                                   XmlStanzaFactory factory) {
  if (!request) {
    HB_LOG_FAULT << "request is nullptr";
    request = std::make_unique<XmlFileParser::Request>();
  }
  auto parser =
      std::make_shared<XmlFileParserImpl>(std::move(request), handler, std::move(factory));
  parser->Start();
  return parser;
}

}  // namespace base::xml
