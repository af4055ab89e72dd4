#ifndef COMMON_XML_XML_MARKUP_SCANNER_H_
#define COMMON_XML_XML_MARKUP_SCANNER_H_

// Follows the lexical context of a chunked XML stream just far enough to
// tell a "<?" that stands between markup (a new document's declaration in a
// restarted stream) from one inside a comment, a CDATA section, a tag or its
// attribute values, or a declaration such as a document type.
//
// Internal to the parser; thread-compatible, used on the feeding thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace base::xml::internal {

class MarkupScanner {
 public:
  // Back to the start of a document.
  void Reset();

  // True while the bytes fed so far end between markup.
  bool BetweenMarkup() const { return state_ == State::kText; }

  // Consumes `text` from `from` on and answers the position of the first
  // "<?" after `from` that starts between markup, with the bytes before it
  // consumed; npos when there is none and all of it was consumed. The byte at
  // `from` itself is consumed as any other, so a document that starts with
  // its declaration is not cut there.
  size_t FindDeclaration(std::string_view text, size_t from);

 private:
  enum class State : uint8_t {
    kText,
    kLessThan,  // after "<"
    kTag,       // a start or end tag, outside attribute values
    kQuoted,    // an attribute value, or a literal in a declaration
    kBang,      // after "<!"
    kBangDash,  // after "<!-"
    kComment,
    kCDataOpening,  // matching "[CDATA["
    kCData,
    kProcessing,   // "<?" ... "?>"
    kDeclaration,  // "<!DOCTYPE" and the like, up to its ">"
  };

  void Consume(char c);
  void ConsumeDeclaration(char c);

  State state_ = State::kText;
  State after_quote_ = State::kTag;
  char quote_ = 0;
  // Progress through a closing or opening sequence: dashes of "-->",
  // brackets of "]]>", letters of "[CDATA[", a "?" before ">".
  uint32_t run_ = 0;
  // Open "[" of a declaration's internal subset.
  uint32_t subset_depth_ = 0;
};

}  // namespace base::xml::internal

#endif  // COMMON_XML_XML_MARKUP_SCANNER_H_
