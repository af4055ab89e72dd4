#ifndef COMMON_XML_XML_PARSER_H_
#define COMMON_XML_XML_PARSER_H_

// A push parser that turns a stream of text chunks into XmlStanza trees and
// hands each completed element of a chosen nesting depth to a handler:
//
//   auto parser = CreateXmlParser(&handler, 1, XmlStanza::MakeDefaultStanza);
//   parser->Parse(received_bytes, false);  // OnStanza runs inside this call
//
// Depth 0 delivers the document element, depth 1 each child of it (the
// stanzas of an XMPP stream), and so on. Chunks may be cut anywhere. A chunk
// that starts with "<?" after an element was seen begins a new document, and
// a "<?" inside a chunk ends the current document there; either only where
// the "<?" stands between markup, not inside a comment, a CDATA section, a
// tag with its attribute values or a document type declaration.
//
// Parse answers 0 or an error code: expat's XML_Error numbering, or one of
// the codes below. After an error the parser stays broken: every later
// non-empty chunk answers 41 (XML_ERROR_INVALID_ARGUMENT).
//
// Thread safety: thread-compatible. Parse, SetHandler, the handler and the
// factory all run on the feeding thread. Parse called from inside OnStanza
// or the factory on the same parser is refused with kXmlErrorReentrantParse.

#include <cstdint>
#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "common/include/support_weak_shared_from_this.h"
#include "common/xml/xml_stanza.h"

namespace base::xml {

// Error codes of the parser itself, clear of expat's numbering.
enum XmlParserError : int {
  kXmlErrorDepthLimit = 1001,      // more open elements than Request::max_depth
  kXmlErrorTreeSizeLimit = 1002,   // one tree grew past Request::max_tree_bytes
  kXmlErrorCallbackFailed = 1003,  // the handler or the factory threw
  kXmlErrorReentrantParse = 1004,  // Parse from inside OnStanza; nothing fed
};

class HB_EXPORT XmlParser : public base::support_weak_shared_from_this<XmlParser> {
 public:
  class HB_EXPORT Handler {
   public:
    virtual ~Handler();
    virtual void OnStanza(std::shared_ptr<XmlStanza> stanza) = 0;
  };

  struct HB_EXPORT Request {
    int32_t depth = 1;
    // Hostile-input limits; going past either is a parse error.
    int32_t max_depth = 1024;
    // Approximate memory of one tree under construction (element, attribute
    // and text objects with their bytes).
    uint64_t max_tree_bytes = 64ull << 20;
  };

  virtual ~XmlParser();
  virtual int Parse(const char* data, uint64_t length, bool is_final) = 0;
  virtual int Parse(const std::string& data, bool is_final) = 0;
  // Not owned; may be empty.
  virtual void SetHandler(Handler* handler) = 0;
};

HB_EXPORT std::shared_ptr<XmlParser> CreateXmlParser(XmlParser::Handler* handler, int depth,
                                                     XmlStanzaFactory factory);
// An empty request means the defaults of Request.
HB_EXPORT std::shared_ptr<XmlParser> CreateXmlParser(std::unique_ptr<XmlParser::Request> request,
                                                     XmlParser::Handler* handler,
                                                     XmlStanzaFactory factory);

// Parses one whole text and answers the first element delivered at `depth`,
// or an empty pointer.
HB_EXPORT std::shared_ptr<XmlStanza> ParseXmlContent(const char* data, uint32_t length, int depth,
                                                     XmlStanzaFactory factory);
HB_EXPORT std::shared_ptr<XmlStanza> ParseXmlContent(const std::string& data, int depth,
                                                     XmlStanzaFactory factory);

}  // namespace base::xml

#endif  // COMMON_XML_XML_PARSER_H_
