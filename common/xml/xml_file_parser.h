#ifndef COMMON_XML_XML_FILE_PARSER_H_
#define COMMON_XML_XML_FILE_PARSER_H_

#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "common/include/support_weak_shared_from_this.h"
#include "common/xml/xml_parser.h"
#include "common/xml/xml_stanza.h"

// Two ways to parse an XML file with the streaming parser:
// - ParseXmlFile reads a file synchronously on the calling thread, line by
//   line (lines joined without a separator), optionally decrypting each line
//   (Base64 of AES-256-CTR under the content key), and answers the first
//   element completed at the depth.
// - CreateXmlFileParser reads a plain file in chunks on the process-wide file
//   looper and hands every element completed at the depth to the handler,
//   on the file looper thread. Releasing the parser from any thread stops
//   the reading; no handler call follows the release.
namespace base::xml {

// Empty when the file cannot be opened, a non-empty encrypted line does not
// decode, no content key is set for an encrypted file, or nothing was
// completed at the depth.
HB_EXPORT std::shared_ptr<XmlStanza> ParseXmlFile(const std::string& path, bool encrypted,
                                                  int depth, XmlStanzaFactory factory);

class HB_EXPORT XmlFileParser : public base::support_weak_shared_from_this<XmlFileParser> {
 public:
  struct HB_EXPORT Request {
    std::string path;  // UTF-8
    int32_t depth = 1;
  };

  virtual ~XmlFileParser() = default;
  // Replaces the receiver of later stanzas; null drops them. Call it on the
  // file looper thread, or rely on the handler given to the factory.
  virtual void SetHandler(XmlParser::Handler* handler) = 0;
};

// Starts reading at once. A null request reads nothing.
HB_EXPORT std::shared_ptr<XmlFileParser> CreateXmlFileParser(
    std::unique_ptr<XmlFileParser::Request> request, XmlParser::Handler* handler,
    XmlStanzaFactory factory);

}  // namespace base::xml

#endif  // COMMON_XML_XML_FILE_PARSER_H_
