#ifndef TESTS_CORE_XMPP_XMPP_SCRIPTED_SERVER_H_
#define TESTS_CORE_XMPP_XMPP_SCRIPTED_SERVER_H_

// Scripted XMPP servers for the channel tests, on hbtest::LoopbackServer:
// each step waits for one request of the client's login and answers it, so
// a test can stop, break or alter the login at any point. Compression is
// zlib on the server side, as a real peer does it.

#include <zlib.h>

#include <string>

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

// The first stream with PLAIN offered and no STARTTLS, SASL, and the stream
// after it with bind and session offered: a plain (Tcp) channel's login up
// to its bind request.
inline ServerScript& UpToBind(ServerScript& script) {
  return script.ReadUntil(kClientHeaderEnd)
      .Send(kServerHeader + Features(kPlainMechanisms))
      .ReadUntil(kAuthEnd)
      .Send(kSuccess)
      .ReadUntil(kClientHeaderEnd)
      .Send(kServerHeader + Features(kBindAndSession))
      .ReadUntil(kIqEnd);
}

// A whole login of a plain channel.
inline ServerScript& PlainLogin(ServerScript& script) {
  return UpToBind(script).Send(kBound).ReadUntil(kIqEnd).Send(kSessionDone);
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

}  // namespace hbtest::xmpp

#endif  // TESTS_CORE_XMPP_XMPP_SCRIPTED_SERVER_H_
