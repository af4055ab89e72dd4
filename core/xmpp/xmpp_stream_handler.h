#ifndef CORE_XMPP_XMPP_STREAM_HANDLER_H_
#define CORE_XMPP_XMPP_STREAM_HANDLER_H_

// The stream level of the login: writes the client's stream header, reads
// the server's (version check, stream id), turns stream features into a
// feature mask, requests STARTTLS, maps stream errors to codes, and routes
// every other stanza of the login to the step that handles it. Sending,
// failure reports and the routes are left to the login negotiator.
//
// Thread safety: thread-compatible; the negotiator's looper thread.

#include <cstdint>
#include <memory>
#include <string>

#include "core/xmpp/stanza.h"

namespace base::xmpp {

class XmppStreamHandler {
 public:
  enum Feature : int32_t {
    kFeatureBind = 1,
    kFeatureUnbind = 2,
    kFeatureSession = 4,
    kFeatureStartTls = 8,
    kFeatureCompression = 16,
    kFeatureMechanisms = 32,
    kFeatureRegister = 0x4000,
    kFeatureAuth = 0x8000,
    kFeatureStreamManagement = 0x10000,
    kFeatureClientStateIndication = 0x20000,
  };

  XmppStreamHandler(const std::string& xmlns, const std::string& lang);
  virtual ~XmppStreamHandler();

  // True when a step took the stanza.
  virtual bool ProcessStream(std::shared_ptr<Stanza> stanza);
  // Each sending operation answers 0 or the failed send's code.
  virtual int StartStream(const std::string& to);
  virtual int CloseStream();
  virtual int SendRestrictedXmlError();
  virtual int GetStreamError(std::shared_ptr<Stanza> error);
  virtual int StartTls();

  virtual int SendStreamData(const std::string& data) = 0;
  virtual void OnStreamError(int code) = 0;
  virtual void HandleStreamFeatures(int features, std::shared_ptr<Stanza> element) = 0;
  virtual void HandleTlsStreamHandshake() = 0;
  virtual bool HandleCompressionStanza(std::shared_ptr<Stanza> stanza) = 0;
  virtual bool HandleSaslStanza(std::shared_ptr<Stanza> stanza) = 0;
  virtual bool HandleBindStanza(std::shared_ptr<Stanza> stanza) = 0;
  virtual bool HandleSessionStanza(std::shared_ptr<Stanza> stanza) = 0;

  // The mask of a features element's children that declare their namespace.
  static int ParseFeatures(const Stanza& features);
  // Whether the server's stream version is one this client speaks.
  static bool AcceptsVersion(const std::string& version);

  const std::string& stream_id() const { return stream_id_; }

 private:
  void ReadServerHeader(const Stanza& header);
  // The element's namespace; a stream error after the first stanza of a
  // document has no ancestors, so its prefix is matched by name.
  std::string NamespaceOf(const Stanza& stanza) const;

  std::string xmlns_;
  std::string lang_;
  std::string stream_id_;
  // The prefix the last server header bound to the streams namespace.
  std::string stream_prefix_ = "stream";
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_STREAM_HANDLER_H_
