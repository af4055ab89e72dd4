#ifndef CORE_XMPP_XMPP_STREAM_READER_H_
#define CORE_XMPP_XMPP_STREAM_READER_H_

// Turns the received text of an XMPP stream into stanzas for one handler.
// A depth-1 parser never delivers the stream element itself, so the reader
// hands on the server's stream header (the parent of a document's first
// stanza) before that stanza. Restart starts afresh with a new parser: after
// one bad chunk the parser refuses everything, and a new stream may begin
// without an XML declaration. Restart may be called from inside the
// handler; the rest of the chunk being fed is then not delivered.
//
// Internal to the library. Thread safety: thread-compatible; the channel's
// looper thread.

#include <cstdint>
#include <memory>
#include <string>

#include "common/xml/xml_parser.h"
#include "core/xmpp/stanza.h"

namespace base::xmpp {

class XmppStreamReader final : public base::xml::XmlParser::Handler {
 public:
  class Handler {
   public:
    virtual ~Handler() = default;
    virtual void OnStreamStanza(std::shared_ptr<Stanza> stanza) = 0;
  };

  // `handler` is not owned and must outlive the reader.
  explicit XmppStreamReader(Handler* handler);
  ~XmppStreamReader() override;

  // 0, or the parser's error code; 0 as well when a Restart came during
  // the call.
  int Feed(const std::string& text);
  void Restart();

 private:
  void OnStanza(std::shared_ptr<base::xml::XmlStanza> element) override;

  Handler* handler_;
  std::shared_ptr<base::xml::XmlParser> parser_;
  uint64_t generation_ = 0;
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_STREAM_READER_H_
