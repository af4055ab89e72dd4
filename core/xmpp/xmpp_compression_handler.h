#ifndef CORE_XMPP_XMPP_COMPRESSION_HANDLER_H_
#define CORE_XMPP_XMPP_COMPRESSION_HANDLER_H_

// Stream compression (zlib only): reads the offered methods, sends the
// request and reads the answer. Sending and the outcome reports are left to
// the login negotiator; the channel does the compressing.
//
// Thread safety: thread-compatible; the negotiator's looper thread.

#include <cstddef>
#include <memory>

#include "common/utils/string_compressor.h"
#include "core/xmpp/stanza.h"

namespace base::xmpp {

class XmppCompressionHandler {
 public:
  static constexpr int kMethodZlib = 1;

  virtual ~XmppCompressionHandler() = default;
  virtual int StartCompression(int method);
  virtual bool HandleStanza(std::shared_ptr<Stanza> element);
  virtual int SendCompressionData(std::shared_ptr<Stanza> stanza) = 0;
  virtual void OnCompressionFailed(int code) = 0;
  virtual void OnCompressed(int method) = 0;

  // kMethodZlib when a "method" child reads exactly "zlib", else 0.
  static int ParseMethods(std::shared_ptr<Stanza> compression);

 private:
  int method_ = 0;
};

// What one received chunk may inflate to on a compressed stream.
inline constexpr size_t kMaxInflatedChunk = size_t{4} << 20;

// The zlib compressor of a compressed stream (level 9, a sync flush ending
// every call), its inflation capped at kMaxInflatedChunk per call: past it
// the call fails and the stream stays failed.
std::unique_ptr<util::stringhelp::StringCompressor> CreateStreamCompressor();

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_COMPRESSION_HANDLER_H_
