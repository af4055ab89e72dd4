#ifndef TESTS_CORE_XMPP_XMPP_SCRIPTED_SERVER_H_
#define TESTS_CORE_XMPP_XMPP_SCRIPTED_SERVER_H_

// Scripted XMPP servers for the channel tests, on hbtest::LoopbackServer:
// each step waits for one request of the client's login and answers it, so
// a test can stop, break or alter the login at any point. Compression is
// zlib on the server side, as a real peer does it.

#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace hbtest::xmpp {

inline const std::string kServerHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='scripted' from='localhost' "
    "version='1.0'>";
// What ends the client's requests.
inline const std::string kClientHeaderEnd = "version='1.0'>";
inline const std::string kAuthEnd = "</auth>";
inline const std::string kIqEnd = "</iq>";

inline std::string Features(const std::string& children) {
  return "<stream:features>" + children + "</stream:features>";
}
inline const std::string kPlainMechanisms =
    "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism>"
    "</mechanisms>";
inline const std::string kStartTls = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
inline const std::string kZlib =
    "<compression xmlns='http://jabber.org/features/compress'><method>zlib</method>"
    "</compression>";
inline const std::string kBindAndSession =
    "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
    "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/>";
inline const std::string kSuccess = "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
inline const std::string kBoundJid = "alice@localhost/scripted-1";
inline const std::string kBound =
    "<iq type='result' id='xmpp-internal-bind-resource-id'><bind "
    "xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" +
    kBoundJid + "</jid></bind></iq>";
inline const std::string kSessionDone =
    "<iq type='result' id='xmpp-internal-establish-session-id'/>";

inline const std::string kCompressed = "<compressed xmlns='http://jabber.org/protocol/compress'/>";

// One request of the client's login, and the server's answer to it.
struct Exchange {
  std::string until;  // what ends the request
  std::string answer;
};

// A plain (Tcp) channel's whole login: the first stream with PLAIN offered
// and no STARTTLS, SASL, and the stream after it with bind and session
// offered, the bind and the session.
inline std::vector<Exchange> PlainLoginExchanges() {
  return {{kClientHeaderEnd, kServerHeader + Features(kPlainMechanisms)},
          {kAuthEnd, kSuccess},
          {kClientHeaderEnd, kServerHeader + Features(kBindAndSession)},
          {kIqEnd, kBound},
          {kIqEnd, kSessionDone}};
}

inline ServerScript& Exchanges(ServerScript& script, const std::vector<Exchange>& exchanges) {
  for (const Exchange& exchange : exchanges) script.ReadUntil(exchange.until).Send(exchange.answer);
  return script;
}

// A plain channel's login up to its bind request.
inline ServerScript& UpToBind(ServerScript& script) {
  auto exchanges = PlainLoginExchanges();
  exchanges.resize(3);
  return Exchanges(script, exchanges).ReadUntil(kIqEnd);
}

inline ServerScript& PlainLogin(ServerScript& script) {
  return Exchanges(script, PlainLoginExchanges());
}

// One direction of a zlib stream, each chunk ending in a sync flush.
class ZlibStream {
 public:
  explicit ZlibStream(bool deflating) : deflating_(deflating) {
    if (deflating_) {
      deflateInit(&stream_, 9);
    } else {
      inflateInit(&stream_);
    }
  }
  ~ZlibStream() {
    if (deflating_) {
      deflateEnd(&stream_);
    } else {
      inflateEnd(&stream_);
    }
  }
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;

  // False when zlib reports an error.
  bool Run(const std::string& in, std::string* out) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream_.avail_in = static_cast<uInt>(in.size());
    out->clear();
    do {
      char buffer[16384];
      stream_.next_out = reinterpret_cast<Bytef*>(buffer);
      stream_.avail_out = sizeof(buffer);
      int code = deflating_ ? deflate(&stream_, Z_SYNC_FLUSH) : inflate(&stream_, Z_SYNC_FLUSH);
      if (code != Z_OK && code != Z_BUF_ERROR) return false;
      out->append(buffer, sizeof(buffer) - stream_.avail_out);
    } while (stream_.avail_out == 0);
    return true;
  }

 private:
  bool deflating_;
  z_stream stream_{};
};

// The server's end of a compressed stream inside a Run step: what the client
// sends is inflated, what the server says goes out deflated.
class CompressedPeer {
 public:
  explicit CompressedPeer(ServerConnection& connection) : connection_(connection) {}

  // Inflates until the text after what was consumed holds `text`; consumes
  // through its end.
  bool ReadUntil(const std::string& text) {
    size_t at;
    while ((at = plain_.find(text, consumed_)) == std::string::npos) {
      if (!InflateSome()) return false;
    }
    consumed_ = at + text.size();
    return true;
  }
  // One chunk, ending in a sync flush.
  bool Send(const std::string& text) {
    std::string wire;
    return out_.Run(text, &wire) && connection_.SendAll(wire);
  }
  // Sends back what it inflates until the client closes.
  void Echo() {
    while (InflateSome()) {
      if (!Send(plain_.substr(consumed_))) return;
      plain_.clear();
      consumed_ = 0;
    }
  }
  // Everything inflated and kept so far.
  const std::string& plain() const { return plain_; }

 private:
  bool InflateSome() {
    if (connection_.Unconsumed().empty() && !connection_.ReadSome()) return false;
    std::string wire = connection_.Unconsumed();
    connection_.Consume(wire.size());
    std::string piece;
    if (!in_.Run(wire, &piece)) return false;
    plain_ += piece;
    return true;
  }

  ServerConnection& connection_;
  ZlibStream in_{false};
  ZlibStream out_{true};
  std::string plain_;
  size_t consumed_ = 0;
};

// A plain channel's login that switches compression on after the first
// features: the rest of the login runs compressed, then `after_login`.
inline ServerScript& CompressedLogin(ServerScript& script,
                                     std::function<void(CompressedPeer&)> after_login) {
  return script.ReadUntil(kClientHeaderEnd)
      .Send(kServerHeader + Features(kZlib + kPlainMechanisms))
      .ReadUntil("</compress>")
      .Send(kCompressed)
      .Run([after_login = std::move(after_login)](ServerConnection& connection) {
        CompressedPeer peer(connection);
        for (const Exchange& exchange : PlainLoginExchanges()) {
          if (!peer.ReadUntil(exchange.until) || !peer.Send(exchange.answer)) return;
        }
        after_login(peer);
      });
}

}  // namespace hbtest::xmpp

#endif  // TESTS_CORE_XMPP_XMPP_SCRIPTED_SERVER_H_
