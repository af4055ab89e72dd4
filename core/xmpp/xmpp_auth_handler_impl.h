#ifndef CORE_XMPP_XMPP_AUTH_HANDLER_IMPL_H_
#define CORE_XMPP_XMPP_AUTH_HANDLER_IMPL_H_

// The login negotiator: a state machine over XmppAuthHandler::State whose
// steps are the stream, compression, SASL, bind and session handlers it
// derives from. A step sends one request and waits; an answer moves the
// waiting state on by compare-and-set, and the driver runs steps until the
// machine waits, fails or is done.
//
// STARTTLS is required unless the host chose a plain connection
// (`login_without_tls_allowed`, a channel of type Tcp): first features
// without it end the login with 300 before anything but the stream header
// has gone out, and nothing is ever retried in the clear. Each new stream
// starts from a restarted reader and empty feature masks, so nothing read
// before TLS steers the login after it.
//
// HandleStanza is declared by four of the bases; the one override here
// serves all of them, so the routes to the steps are qualified calls.
//
// Thread safety: looper-bound, as XmppAuthHandler. The state mutex is never
// held while a step, a send or a client callback runs.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/include/state_holder.h"
#include "core/xmpp/jabber_id.h"
#include "core/xmpp/xmpp_auth_handler.h"
#include "core/xmpp/xmpp_bind_handler.h"
#include "core/xmpp/xmpp_compression_handler.h"
#include "core/xmpp/xmpp_sasl_handler.h"
#include "core/xmpp/xmpp_session_handler.h"
#include "core/xmpp/xmpp_stream_handler.h"

namespace base::xmpp {

class XmppAuthHandlerImpl final : public XmppAuthHandler,
                                  public base::StateHolder<XmppAuthHandler::State, std::mutex>,
                                  public XmppStreamHandler,
                                  public XmppCompressionHandler,
                                  public XmppSaslHandler,
                                  public XmppBindHandler,
                                  public XmppSessionHandler {
 public:
  // `client` is not owned and must outlive the negotiator.
  XmppAuthHandlerImpl(const std::string& jid, const std::string& password, Client* client,
                      bool login_without_tls_allowed = false);
  ~XmppAuthHandlerImpl() override;

  void Start() override;
  bool HandleStanza(std::shared_ptr<Stanza> stanza) final;
  void OnTlsHandshakeDone() override;

  // Stream handler.
  int SendStreamData(const std::string& data) override;
  void OnStreamError(int code) override;
  void HandleStreamFeatures(int features, std::shared_ptr<Stanza> element) override;
  void HandleTlsStreamHandshake() override;
  bool HandleCompressionStanza(std::shared_ptr<Stanza> stanza) override;
  bool HandleSaslStanza(std::shared_ptr<Stanza> stanza) override;
  bool HandleBindStanza(std::shared_ptr<Stanza> stanza) override;
  bool HandleSessionStanza(std::shared_ptr<Stanza> stanza) override;
  // Compression.
  int SendCompressionData(std::shared_ptr<Stanza> stanza) override;
  void OnCompressionFailed(int code) override;
  void OnCompressed(int method) override;
  // SASL.
  int SendSaslData(std::shared_ptr<Stanza> stanza) override;
  void OnSaslFailed(int code, const char* text) override;
  void OnSaslSuccess() override;
  // Binding and session.
  int SendBindData(std::shared_ptr<Stanza> stanza) override;
  void OnBindDone(const std::string& jid, std::map<std::string, std::string> result) override;
  void OnBindFailed(int code) override;
  int SendSessionData(std::shared_ptr<Stanza> stanza) override;
  void OnSessionEstablished() override;
  void OnSessionFailed(int code) override;

 private:
  void SetStateLogged(State state);
  void Fail(int code, const char* text);
  // Runs steps until the machine waits, fails or is done.
  void RunDriver();
  void RunStep(State state);
  // Sends a step's request: fails the login with a non-zero code, else waits.
  void SendOrFail(int code, State wait);
  void OpenStream(State wait);
  void StartSaslStep();
  bool AdvanceOnFeatures(int features);
  bool Advance(State from, State to);
  int SendStanza(const Stanza& stanza, const char* stage);

  JabberId jabber_id_;
  const std::string domain_;
  int32_t stream_features_ = 0;
  int32_t sasl_mechanisms_ = 0;
  int32_t compression_methods_ = 0;
  std::map<std::string, std::string> bind_result_;
  bool tls_done_ = false;
  const bool login_without_tls_allowed_;
  Client* client_;
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_AUTH_HANDLER_IMPL_H_
