#include "core/xmpp/xmpp_stream_reader.h"

#include <utility>

namespace base::xmpp {

XmppStreamReader::XmppStreamReader(Handler* handler) : handler_(handler) { Restart(); }

XmppStreamReader::~XmppStreamReader() {
  if (parser_) parser_->SetHandler(nullptr);
}

void XmppStreamReader::Restart() {
  // The old parser keeps itself alive through a Parse in progress.
  if (parser_) parser_->SetHandler(nullptr);
  parser_ = base::xml::CreateXmlParser(this, 1, &Stanza::MakeXmppStanza);
  ++generation_;
}

int XmppStreamReader::Feed(const std::string& text) {
  std::shared_ptr<base::xml::XmlParser> parser = parser_;
  const uint64_t generation = generation_;
  int code = parser->Parse(text, false);
  return generation == generation_ ? code : 0;
}

void XmppStreamReader::OnStanza(std::shared_ptr<base::xml::XmlStanza> element) {
  auto stanza = std::dynamic_pointer_cast<Stanza>(element);
  if (!stanza) return;  // not made by our factory: never used as a Stanza
  const uint64_t generation = generation_;
  if (auto header = std::dynamic_pointer_cast<Stanza>(stanza->parent())) {
    handler_->OnStreamStanza(std::move(header));
    if (generation != generation_) return;
  }
  handler_->OnStreamStanza(std::move(stanza));
}

}  // namespace base::xmpp
