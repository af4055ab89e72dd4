#ifndef COMMON_XML_XML_PARSER_INTERNAL_H_
#define COMMON_XML_XML_PARSER_INTERNAL_H_

#include <memory>

#include "common/xml/xml_parser.h"

namespace base::xml::internal {

// What a parser without a handler keeps: the first element completed at its
// depth, or empty. Internal to the library; the parser's own thread.
std::shared_ptr<XmlStanza> FirstResult(const XmlParser& parser);

}  // namespace base::xml::internal

#endif  // COMMON_XML_XML_PARSER_INTERNAL_H_
