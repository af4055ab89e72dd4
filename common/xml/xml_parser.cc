#include "common/xml/xml_parser.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/log/logging.h"
#include "common/xml/xml_markup_scanner.h"
#include "common/xml/xml_parser_internal.h"

namespace base::xml {
namespace {

// Rough memory of the objects a tree is built from, for the size limit.
constexpr uint64_t kElementCost = sizeof(XmlStanza) + 96;
constexpr uint64_t kAttributeCost = sizeof(XmlStanza::Attribute) + 48;
constexpr uint64_t kTextCost = sizeof(XmlStanza::Node) + sizeof(std::string) + 64;

// XML_Parse takes an int length; longer segments go in pieces.
constexpr size_t kMaxPiece = INT_MAX / 2;

const char* OwnErrorText(int code) {
  switch (code) {
    case kXmlErrorDepthLimit:
      return "elements nested too deep";
    case kXmlErrorTreeSizeLimit:
      return "element tree too large";
    case kXmlErrorCallbackFailed:
      return "stanza handler or factory failed";
    default:
      return nullptr;
  }
}

}  // namespace

class XmlParserImpl final : public XmlParser {
 public:
  XmlParserImpl(std::unique_ptr<Request> request, XmlStanzaFactory factory);
  ~XmlParserImpl() override;

  int Parse(const char* data, uint64_t length, bool is_final) override;
  int Parse(const std::string& data, bool is_final) override;
  void SetHandler(Handler* handler) override { handler_ = handler; }

  const std::shared_ptr<XmlStanza>& first_result() const { return first_result_; }

 private:
  int ParseChunk(const char* data, size_t length, bool is_final);
  int ParserXMLBuffer(const char* data, size_t length, bool is_final);
  // The one place that starts a document afresh.
  void Restart();
  void Fail();
  void FreeTokenizer();
  void Stop(int code);
  bool Charge(uint64_t bytes);

  void OnStartElement(const char* name, const char** attributes);
  void OnEndElement();
  void OnCharacterData(const char* text, int length);
  void AddAttributes(XmlStanza& element, const char** attributes);

  class AttributeAppender;

  static void StartThunk(void* user, const XML_Char* name, const XML_Char** attributes);
  static void EndThunk(void* user, const XML_Char* name);
  static void TextThunk(void* user, const XML_Char* text, int length);
  template <typename Callback>
  void Guarded(Callback&& callback);

  bool pending_lt_ = false;
  bool element_seen_ = false;
  // Where the stream stands lexically, so that only a "<?" between markup
  // starts a new document.
  internal::MarkupScanner scanner_;
  int32_t level_ = 0;
  Handler* handler_ = nullptr;
  XML_Parser tokenizer_ = nullptr;
  std::shared_ptr<Request> request_;
  // Open elements of the tree under construction: front() is the root,
  // back() the current element.
  std::vector<std::shared_ptr<XmlStanza>> open_;
  std::shared_ptr<XmlStanza> first_result_;
  XmlStanzaFactory factory_;

  // Elements below one the factory did not make are skipped; this counts
  // the open ones.
  int32_t skipped_ = 0;
  uint64_t tree_bytes_ = 0;
  // Set by a callback that stopped the tokenizer; the feed answers it.
  int stop_code_ = 0;
  bool feeding_ = false;
};

// AddAttribute's duplicate test for the attributes of one start tag. Its
// scan of the list is quadratic over a long list, so past a few attributes
// an index of the list takes over.
class XmlParserImpl::AttributeAppender {
 public:
  explicit AttributeAppender(XmlStanza& element) : element_(element) {}

  void Add(std::shared_ptr<XmlStanza::Attribute> attribute) {
    if (!*attribute || !IsNew(*attribute)) return;
    element_.AppendAttribute(std::move(attribute));
  }

 private:
  static constexpr size_t kScanLimit = 16;

  static std::string Key(const XmlStanza::Attribute& a) {
    std::string key = a.name();
    key.push_back('\0');
    key.append(a.value());
    key.push_back('\0');
    key.append(a.xmlns());
    return key;
  }

  bool IsNew(const XmlStanza::Attribute& attribute) {
    const auto& list = element_.attributes();
    if (!index_ && list.size() < kScanLimit) {
      return std::none_of(list.begin(), list.end(),
                          [&](const auto& existing) { return *existing == attribute; });
    }
    if (!index_) {
      index_.emplace();
      for (const auto& existing : list) index_->insert(Key(*existing));
    }
    return index_->insert(Key(attribute)).second;
  }

  XmlStanza& element_;
  std::optional<std::unordered_set<std::string>> index_;
};

XmlParser::Handler::~Handler() = default;
XmlParser::~XmlParser() = default;

XmlParserImpl::XmlParserImpl(std::unique_ptr<Request> request, XmlStanzaFactory factory)
    : request_(request ? std::move(request) : std::make_unique<Request>()),
      factory_(factory ? std::move(factory) : XmlStanzaFactory(&XmlStanza::MakeDefaultStanza)) {
  Restart();
}

XmlParserImpl::~XmlParserImpl() { FreeTokenizer(); }

void XmlParserImpl::FreeTokenizer() {
  if (!tokenizer_) return;
  XML_SetUserData(tokenizer_, nullptr);
  XML_SetElementHandler(tokenizer_, nullptr, nullptr);
  XML_SetCharacterDataHandler(tokenizer_, nullptr);
  XML_ParserFree(tokenizer_);
  tokenizer_ = nullptr;
}

void XmlParserImpl::Restart() {
  pending_lt_ = false;
  element_seen_ = false;
  scanner_.Reset();
  level_ = 0;
  open_.clear();
  skipped_ = 0;
  tree_bytes_ = 0;
  stop_code_ = 0;
  if (tokenizer_ && XML_ParserReset(tokenizer_, nullptr) != XML_TRUE) FreeTokenizer();
  if (!tokenizer_) tokenizer_ = XML_ParserCreate(nullptr);
  if (!tokenizer_) return;  // out of memory: later feeds answer 41
  XML_SetUserData(tokenizer_, this);
  XML_SetElementHandler(tokenizer_, &StartThunk, &EndThunk);
  XML_SetCharacterDataHandler(tokenizer_, &TextThunk);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
  // Deferred re-parsing could hold a completed stanza back until more input
  // arrives; stanzas must come out of the call that completes them.
  XML_SetReparseDeferralEnabled(tokenizer_, XML_FALSE);
#endif
}

void XmlParserImpl::Fail() {
  pending_lt_ = false;
  element_seen_ = false;
  level_ = 0;
  open_.clear();
  FreeTokenizer();
}

int XmlParserImpl::Parse(const std::string& data, bool is_final) {
  return Parse(data.data(), data.size(), is_final);
}

int XmlParserImpl::Parse(const char* data, uint64_t length, bool is_final) {
  if (feeding_) {
    HB_LOG_ERROR << "Parse called from inside a stanza callback, refused";
    return kXmlErrorReentrantParse;
  }
  // A handler may drop the last outside reference from inside OnStanza.
  std::shared_ptr<XmlParserImpl> self =
      std::static_pointer_cast<XmlParserImpl>(weak_from_this_nothrow().lock());
  if (length == 0) return 0;
  if (!data) {
    HB_LOG_ERROR << "Parse given no data for " << length << " bytes";
    return XML_ERROR_INVALID_ARGUMENT;
  }
  feeding_ = true;
  int result;
  try {
    result = ParseChunk(data, static_cast<size_t>(length), is_final);
  } catch (...) {
    HB_LOG_ERROR << "#ERROR# out of memory while parsing";
    Fail();
    result = XML_ERROR_NO_MEMORY;
  }
  feeding_ = false;
  return result;
}

int XmlParserImpl::ParseChunk(const char* data, size_t length, bool is_final) {
  std::string working;
  if (pending_lt_) {
    working.reserve(length + 1);
    working.push_back('<');
    working.append(data, length);
    data = working.data();
    length = working.size();
    pending_lt_ = false;
  }
  // A trailing "<" waits for the next chunk, so that a "<?" cut between two
  // chunks is still seen. A final chunk has no next one and keeps it.
  bool carry = !is_final && data[length - 1] == '<';
  if (carry) --length;
  std::string_view text(data, length);

  if (element_seen_ && text.size() >= 3 && text.starts_with("<?") && scanner_.BetweenMarkup()) {
    Restart();
  }

  int result = 0;
  size_t start = 0;
  for (;;) {
    // A successful final piece restarts, which resets the scanner for the
    // declaration at the cut.
    size_t cut = scanner_.FindDeclaration(text, start);
    if (cut == std::string_view::npos) {
      result = ParserXMLBuffer(data + start, length - start, is_final);
      break;
    }
    result = ParserXMLBuffer(data + start, cut - start, true);
    if (result != 0) break;
    start = cut;
  }
  // Set after feeding: a restart on the way must not lose the carried "<".
  if (result == 0 && carry) pending_lt_ = true;
  return result;
}

int XmlParserImpl::ParserXMLBuffer(const char* data, size_t length, bool is_final) {
  if (!tokenizer_) {
    HB_LOG_ERROR << "#ERROR# status->" << static_cast<int>(XML_STATUS_ERROR) << ", error->["
                 << static_cast<int>(XML_ERROR_INVALID_ARGUMENT) << ":"
                 << XML_ErrorString(XML_ERROR_INVALID_ARGUMENT) << "] at byte index->" << -1;
    return XML_ERROR_INVALID_ARGUMENT;
  }
  XML_Status status;
  do {
    size_t piece = std::min(length, kMaxPiece);
    length -= piece;
    status = XML_Parse(tokenizer_, data, static_cast<int>(piece), is_final && length == 0);
    data += piece;
  } while (status == XML_STATUS_OK && length > 0);

  if (status != XML_STATUS_OK) {
    int code = stop_code_ ? stop_code_ : static_cast<int>(XML_GetErrorCode(tokenizer_));
    const char* message =
        stop_code_ ? OwnErrorText(code) : XML_ErrorString(static_cast<XML_Error>(code));
    HB_LOG_ERROR << "#ERROR# status->" << static_cast<int>(status) << ", error->[" << code << ":"
                 << message << "] at byte index->" << XML_GetCurrentByteIndex(tokenizer_);
    Fail();
    return code;
  }
  if (is_final) Restart();
  return 0;
}

void XmlParserImpl::Stop(int code) {
  if (stop_code_) return;
  stop_code_ = code;
  XML_StopParser(tokenizer_, XML_FALSE);
}

bool XmlParserImpl::Charge(uint64_t bytes) {
  tree_bytes_ += bytes;
  if (tree_bytes_ <= request_->max_tree_bytes) return true;
  Stop(kXmlErrorTreeSizeLimit);
  return false;
}

// ---------------------------------------------------------------- callbacks

template <typename Callback>
void XmlParserImpl::Guarded(Callback&& callback) {
  // Once stopped, expat may still report a pending event; ignore it.
  if (stop_code_) return;
  // Nothing may unwind through expat's C frames.
  try {
    callback();
  } catch (...) {
    Stop(kXmlErrorCallbackFailed);
  }
}

void XmlParserImpl::StartThunk(void* user, const XML_Char* name, const XML_Char** attributes) {
  auto* parser = static_cast<XmlParserImpl*>(user);
  parser->Guarded([&] { parser->OnStartElement(name, attributes); });
}

void XmlParserImpl::EndThunk(void* user, const XML_Char*) {
  auto* parser = static_cast<XmlParserImpl*>(user);
  parser->Guarded([&] { parser->OnEndElement(); });
}

void XmlParserImpl::TextThunk(void* user, const XML_Char* text, int length) {
  auto* parser = static_cast<XmlParserImpl*>(user);
  parser->Guarded([&] { parser->OnCharacterData(text, length); });
}

void XmlParserImpl::OnStartElement(const char* name, const char** attributes) {
  element_seen_ = true;
  ++level_;
  if (level_ > request_->max_depth) {
    Stop(kXmlErrorDepthLimit);
    return;
  }
  if (!name) {
    HB_LOG_FAULT << "Name is null, please check!";
    ++skipped_;
    return;
  }
  if (skipped_ > 0) {
    ++skipped_;
    return;
  }
  std::string_view qualified(name);
  std::string prefix;
  std::string local;
  size_t colon = qualified.find(':');
  if (colon == std::string_view::npos) {
    local = qualified;
  } else {
    prefix = qualified.substr(0, colon);
    local = qualified.substr(colon + 1);
  }

  std::shared_ptr<XmlStanza> element;
  if (open_.empty()) {
    element = factory_(local, std::string());
    if (element) element->SetStanzaFactory(factory_);
  } else {
    element = open_.back()->AddNewChild(local, std::string());
  }
  if (!element) {
    skipped_ = 1;  // the factory made nothing: leave out the whole subtree
    return;
  }
  element->SetPrefix(prefix);
  AddAttributes(*element, attributes);
  open_.push_back(std::move(element));
  Charge(kElementCost + qualified.size());
}

void XmlParserImpl::AddAttributes(XmlStanza& element, const char** attributes) {
  const int count = XML_GetSpecifiedAttributeCount(tokenizer_);
  AttributeAppender appender(element);
  auto add = [&](std::string name, const char* value) {
    if (!*value) return;  // empty values are not kept
    Charge(kAttributeCost + name.size() + std::strlen(value));
    appender.Add(
        std::make_shared<XmlStanza::Attribute>(std::move(name), std::string(value), std::string()));
  };
  for (int i = 0; i + 1 < count; i += 2) {
    std::string_view name(attributes[i]);
    const char* value = attributes[i + 1];
    if (name.find("xmlns:") != std::string_view::npos) {
      std::string prefix(name.substr(name.find(':') + 1));
      if (!prefix.empty() && element.RecordXmlns(value, prefix)) add("xmlns:" + prefix, value);
    } else if (name.starts_with("xmlns")) {
      if (element.RecordXmlns(value, std::string())) add("xmlns", value);
    }
    add(std::string(name), value);
  }
}

void XmlParserImpl::OnEndElement() {
  --level_;
  if (skipped_ > 0) {
    --skipped_;
    return;
  }
  if (open_.empty()) return;  // an ancestor of a delivered stanza
  if (level_ == request_->depth) {
    // The ancestors stay alive during OnStanza, then are forgotten: the next
    // element at this depth starts a tree of its own.
    std::shared_ptr<XmlStanza> stanza = open_.back();
    if (handler_) {
      handler_->OnStanza(stanza);
    } else if (!first_result_) {
      first_result_ = std::move(stanza);
    }
    open_.clear();
    tree_bytes_ = 0;
    return;
  }
  open_.pop_back();
  if (open_.empty()) tree_bytes_ = 0;
}

void XmlParserImpl::OnCharacterData(const char* text, int length) {
  if (skipped_ > 0 || open_.empty() || length <= 0) return;
  if (!Charge(kTextCost + static_cast<uint64_t>(length))) return;
  open_.back()->AddCData(std::string(text, static_cast<size_t>(length)));
}

// ---------------------------------------------------------------- factories

std::shared_ptr<XmlParser> CreateXmlParser(XmlParser::Handler* handler, int depth,
                                           XmlStanzaFactory factory) {
  auto request = std::make_unique<XmlParser::Request>();
  request->depth = depth;
  return CreateXmlParser(std::move(request), handler, std::move(factory));
}

std::shared_ptr<XmlParser> CreateXmlParser(std::unique_ptr<XmlParser::Request> request,
                                           XmlParser::Handler* handler, XmlStanzaFactory factory) {
  auto parser = std::make_shared<XmlParserImpl>(std::move(request), std::move(factory));
  parser->SetHandler(handler);
  return parser;
}

namespace {

std::shared_ptr<XmlStanza> ParseWhole(const char* data, uint64_t length, int depth,
                                      XmlStanzaFactory factory) {
  auto request = std::make_unique<XmlParser::Request>();
  request->depth = depth;
  auto parser = std::make_shared<XmlParserImpl>(std::move(request), std::move(factory));
  parser->Parse(data, length, true);
  return parser->first_result();
}

}  // namespace

namespace internal {

std::shared_ptr<XmlStanza> FirstResult(const XmlParser& parser) {
  const auto* impl = dynamic_cast<const XmlParserImpl*>(&parser);
  return impl != nullptr ? impl->first_result() : nullptr;
}

}  // namespace internal

std::shared_ptr<XmlStanza> ParseXmlContent(const char* data, uint32_t length, int depth,
                                           XmlStanzaFactory factory) {
  return ParseWhole(data, length, depth, std::move(factory));
}

std::shared_ptr<XmlStanza> ParseXmlContent(const std::string& data, int depth,
                                           XmlStanzaFactory factory) {
  // The whole text, also past 4 GiB.
  return ParseWhole(data.data(), data.size(), depth, std::move(factory));
}

}  // namespace base::xml
