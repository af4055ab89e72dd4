#include "core/xmpp/xmpp_auth_handler_impl.h"

#include <utility>

#include "common/log/logging.h"
#include "core/analyser/analytics.h"
#include "core/xmpp/xmpp_constants.h"

namespace base::xmpp {
namespace {

using State = XmppAuthHandler::State;

constexpr int kTlsRequired = 300;
constexpr char kStageStream[] = "auth.stream";
constexpr char kStageCompression[] = "auth.compression";
constexpr char kStageSasl[] = "auth.sals";
constexpr char kStageBind[] = "auth.bind";
constexpr char kStageSession[] = "auth.session";

bool IsWaiting(State state) {
  return (static_cast<int32_t>(state) & static_cast<int32_t>(State::Wait)) != 0;
}

std::shared_ptr<Stanza> ChildStanza(const Stanza& parent, const std::string& name) {
  return std::dynamic_pointer_cast<Stanza>(parent.FindChild(name));
}

}  // namespace

const char* XmppAuthHandler::StateName(State state) {
  switch (state) {
    case State::Error:
      return "Error";
    case State::None:
      return "None";
    case State::StartStream:
      return "StartStream";
    case State::StartTls:
      return "StartTls";
    case State::TlsHandshake:
      return "TlsHandshake";
    case State::StartStreamAfterTls:
      return "StartStreamAfterTls";
    case State::StartCompression:
      return "StartCompression";
    case State::StartStreamAfterCompression:
      return "StartStreamAfterCompression";
    case State::StartSasl:
      return "StartSasl";
    case State::StartStreamAfterSasl:
      return "StartStreamAfterSasl";
    case State::BindResource:
      return "BindResource";
    case State::EstablishSession:
      return "EstablishSession";
    case State::LastMile:
      return "LastMile";
    case State::Done:
      return "Done";
    case State::Wait:
      return "Wait";
    case State::WaitStreamResponse:
      return "WaitStreamResponse";
    case State::WaitTlsResponse:
      return "WaitTlsResponse";
    case State::WaitTlsHandshake:
      return "WaitTlsHandshake";
    case State::WaitStreamResponseAfterTls:
      return "WaitStreamResponseAfterTls";
    case State::WaitCompressionResponse:
      return "WaitCompressionResponse";
    case State::WaitStreamResponseAfterCompression:
      return "WaitStreamResponseAfterCompression";
    case State::WaitSaslResponse:
      return "WaitSaslResponse";
    case State::WaitStreamResponseAfterSasl:
      return "WaitStreamResponseAfterSasl";
    case State::WaitBindResource:
      return "WaitBindResource";
    case State::WaitEstablishSession:
      return "WaitEstablishSession";
  }
  return "Undefined!";
}

XmppAuthHandlerImpl::XmppAuthHandlerImpl(const std::string& jid, const std::string& password,
                                         Client* client, bool login_without_tls_allowed)
    : StateHolder(State::None),
      XmppStreamHandler(kXmlnsClient, "en"),
      XmppSaslHandler(jid, password, login_without_tls_allowed),
      jabber_id_(jid),
      domain_(jabber_id_.Server()),
      login_without_tls_allowed_(login_without_tls_allowed),
      client_(client) {}

XmppAuthHandlerImpl::~XmppAuthHandlerImpl() = default;

// ---------------------------------------------------------------- driving

void XmppAuthHandlerImpl::Start() {
  if (CompareAndSetState(State::None, State::StartStream)) RunDriver();
}

bool XmppAuthHandlerImpl::HandleStanza(std::shared_ptr<Stanza> stanza) {
  return XmppStreamHandler::ProcessStream(std::move(stanza));
}

void XmppAuthHandlerImpl::OnTlsHandshakeDone() {
  tls_done_ = true;
  if (Advance(State::WaitTlsHandshake, State::StartStreamAfterTls)) RunDriver();
}

void XmppAuthHandlerImpl::SetStateLogged(State state) {
  State previous = SetState(state);
  if (previous != state) {
    HB_LOG_CP << "auth state: switch from " << StateName(previous) << " to " << StateName(state);
  }
}

void XmppAuthHandlerImpl::Fail(int code, const char* text) {
  SetStateLogged(State::Error);
  client_->OnAuthFailed(static_cast<XmppErrCode>(code), text ? text : "");
}

bool XmppAuthHandlerImpl::Advance(State from, State to) { return CompareAndSetState(from, to); }

void XmppAuthHandlerImpl::RunDriver() {
  for (;;) {
    State state = CurrentState();
    RunStep(state);
    // A step may end the login inside a callback, so read the state again.
    State after = CurrentState();
    if (after == State::Error || after == State::Done || IsWaiting(after)) return;
    if (after == state) return;  // a state without a step
  }
}

void XmppAuthHandlerImpl::RunStep(State state) {
  switch (state) {
    case State::StartStream:
      return OpenStream(State::WaitStreamResponse);
    case State::StartTls:
      return SendOrFail(XmppStreamHandler::StartTls(), State::WaitTlsResponse);
    case State::StartStreamAfterTls:
      return OpenStream(State::WaitStreamResponseAfterTls);
    case State::StartCompression:
      if (compression_methods_ & kMethodZlib) {
        return SendOrFail(StartCompression(kMethodZlib), State::WaitCompressionResponse);
      }
      return SetStateLogged(State::StartSasl);
    case State::StartStreamAfterCompression:
      return OpenStream(State::WaitStreamResponseAfterCompression);
    case State::StartSasl:
      return StartSaslStep();
    case State::StartStreamAfterSasl:
      return OpenStream(State::WaitStreamResponseAfterSasl);
    case State::BindResource:
      return SendOrFail(StartBind(jabber_id_.Resource()), State::WaitBindResource);
    case State::EstablishSession:
      if (stream_features_ & kFeatureSession) {
        return SendOrFail(StartSession(), State::WaitEstablishSession);
      }
      return SetStateLogged(State::LastMile);
    case State::LastMile:
      SetStateLogged(State::Done);
      client_->OnAuthDone(jabber_id_.Full(), bind_result_);
      return;
    default:
      return;
  }
}

void XmppAuthHandlerImpl::SendOrFail(int code, State wait) {
  if (code != 0) {
    Fail(code, "");
  } else {
    SetStateLogged(wait);
  }
}

// Every stream stands alone: a fresh reader for the server's next header,
// and no feature of an earlier stream left to steer this one.
void XmppAuthHandlerImpl::OpenStream(State wait) {
  client_->RestartStreamReader();
  stream_features_ = 0;
  sasl_mechanisms_ = 0;
  compression_methods_ = 0;
  SendOrFail(XmppStreamHandler::StartStream(domain_), wait);
}

void XmppAuthHandlerImpl::StartSaslStep() {
  if (!tls_done_ && !login_without_tls_allowed_) {
    Fail(kTlsRequired, "");  // never reached: the features refuse it first
    return;
  }
  SendOrFail(StartAuth(SelectMechanism(sasl_mechanisms_, tls_done_)), State::WaitSaslResponse);
}

// ---------------------------------------------------------------- stream

int XmppAuthHandlerImpl::SendStreamData(const std::string& data) {
  return client_->SendData(data, kStageStream);
}

void XmppAuthHandlerImpl::OnStreamError(int code) { Fail(code, ""); }

void XmppAuthHandlerImpl::HandleStreamFeatures(int features, std::shared_ptr<Stanza> element) {
  stream_features_ = features;
  if (features & kFeatureCompression) {
    if (auto compression = ChildStanza(*element, "compression")) {
      compression_methods_ = ParseMethods(compression);
    }
  }
  if (features & kFeatureMechanisms) {
    if (auto mechanisms = ChildStanza(*element, "mechanisms")) {
      sasl_mechanisms_ = ParseMechanisms(mechanisms);
    }
  }
  const std::string& client_ip = element->FindAttribute("client_ip");
  if (!client_ip.empty()) {
    HB_LOG_INFO << "client_ip = " << client_ip;
    base::analytics::SetDefaultParam("client_ip", client_ip);
  }
  if (IsInState(State::WaitStreamResponse) && !(features & kFeatureStartTls)) {
    if (!login_without_tls_allowed_) {
      HB_LOG_ERROR << "server offers no STARTTLS; login refused without TLS";
      Fail(kTlsRequired, "");
      return;
    }
    HB_LOG_ERROR << "login goes on without TLS: the host chose a plain connection";
  }
  if (AdvanceOnFeatures(features)) RunDriver();
}

bool XmppAuthHandlerImpl::AdvanceOnFeatures(int features) {
  if (features & kFeatureStartTls) {
    if (Advance(State::WaitStreamResponse, State::StartTls)) return true;
    HB_LOG_CPE << "sever should not return startls at this time!";
  }
  if (features & kFeatureCompression) {
    if (Advance(State::WaitStreamResponseAfterTls, State::StartCompression) ||
        Advance(State::WaitStreamResponse, State::StartCompression)) {
      return true;
    }
  }
  if (features & kFeatureMechanisms) {
    if (Advance(State::WaitStreamResponse, State::StartSasl) ||
        Advance(State::WaitStreamResponseAfterTls, State::StartSasl) ||
        Advance(State::WaitStreamResponseAfterCompression, State::StartSasl)) {
      return true;
    }
  }
  return (features & kFeatureBind) &&
         Advance(State::WaitStreamResponseAfterSasl, State::BindResource);
}

void XmppAuthHandlerImpl::HandleTlsStreamHandshake() {
  if (!Advance(State::WaitTlsResponse, State::WaitTlsHandshake)) {
    HB_LOG_CPE << "unexpected:should not enter here!";
    return;
  }
  // Whatever follows the proceed in the clear could be forged.
  client_->RestartStreamReader();
  int code = client_->StartTls();
  if (code != 0) Fail(code, "");
}

bool XmppAuthHandlerImpl::HandleCompressionStanza(std::shared_ptr<Stanza> stanza) {
  return XmppCompressionHandler::HandleStanza(std::move(stanza));
}

bool XmppAuthHandlerImpl::HandleSaslStanza(std::shared_ptr<Stanza> stanza) {
  return XmppSaslHandler::HandleStanza(std::move(stanza));
}

bool XmppAuthHandlerImpl::HandleBindStanza(std::shared_ptr<Stanza> stanza) {
  return ProcessBindStream(std::move(stanza));
}

bool XmppAuthHandlerImpl::HandleSessionStanza(std::shared_ptr<Stanza> stanza) {
  return XmppSessionHandler::HandleStanza(std::move(stanza));
}

// ---------------------------------------------------------------- steps

int XmppAuthHandlerImpl::SendStanza(const Stanza& stanza, const char* stage) {
  return client_->SendData(stanza.ToXml(), stage);
}

int XmppAuthHandlerImpl::SendCompressionData(std::shared_ptr<Stanza> stanza) {
  return SendStanza(*stanza, kStageCompression);
}

void XmppAuthHandlerImpl::OnCompressionFailed(int code) { Fail(code, ""); }

void XmppAuthHandlerImpl::OnCompressed(int method) {
  client_->OnCompressionEnabled(method);
  if (Advance(State::WaitCompressionResponse, State::StartStreamAfterCompression)) RunDriver();
}

int XmppAuthHandlerImpl::SendSaslData(std::shared_ptr<Stanza> stanza) {
  return SendStanza(*stanza, kStageSasl);
}

void XmppAuthHandlerImpl::OnSaslFailed(int code, const char* text) { Fail(code, text); }

void XmppAuthHandlerImpl::OnSaslSuccess() {
  if (Advance(State::WaitSaslResponse, State::StartStreamAfterSasl)) RunDriver();
}

int XmppAuthHandlerImpl::SendBindData(std::shared_ptr<Stanza> stanza) {
  return SendStanza(*stanza, kStageBind);
}

void XmppAuthHandlerImpl::OnBindDone(const std::string& jid,
                                     std::map<std::string, std::string> result) {
  if (!Advance(State::WaitBindResource, State::EstablishSession)) return;
  jabber_id_ = JabberId(jid);
  bind_result_ = std::move(result);
  RunDriver();
}

void XmppAuthHandlerImpl::OnBindFailed(int code) { Fail(code, ""); }

int XmppAuthHandlerImpl::SendSessionData(std::shared_ptr<Stanza> stanza) {
  return SendStanza(*stanza, kStageSession);
}

void XmppAuthHandlerImpl::OnSessionEstablished() {
  if (Advance(State::WaitEstablishSession, State::LastMile)) RunDriver();
}

void XmppAuthHandlerImpl::OnSessionFailed(int code) { Fail(code, ""); }

}  // namespace base::xmpp
