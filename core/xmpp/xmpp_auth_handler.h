#ifndef CORE_XMPP_XMPP_AUTH_HANDLER_H_
#define CORE_XMPP_XMPP_AUTH_HANDLER_H_

// The login negotiator's interface: takes one freshly opened stream through
// STARTTLS, compression, SASL, binding and the session, and reports the
// outcome to its Client (the channel).
//
// Thread safety: looper-bound; every call on the channel's looper thread.
// The Client must not destroy the negotiator inside its callbacks.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/xmpp/stanza.h"
#include "core/xmpp/xmpp_err_code.h"

namespace base::xmpp {

class XmppAuthHandler {
 public:
  // Step states run a step; a waiting state is Wait combined with the phase
  // it waits in.
  enum class State : int32_t {
    Error = -1,
    None = 0,
    StartStream = 1,
    StartTls = 2,
    TlsHandshake = 3,
    StartStreamAfterTls = 4,
    StartCompression = 5,
    StartStreamAfterCompression = 6,
    StartSasl = 7,
    StartStreamAfterSasl = 8,
    BindResource = 9,
    EstablishSession = 10,
    LastMile = 11,
    Done = 12,
    Wait = 0x40000000,
    WaitStreamResponse = 0x40000001,
    WaitTlsResponse = 0x40000002,
    WaitTlsHandshake = 0x40000003,
    WaitStreamResponseAfterTls = 0x40000004,
    WaitCompressionResponse = 0x40000005,
    WaitStreamResponseAfterCompression = 0x40000006,
    WaitSaslResponse = 0x40000007,
    WaitStreamResponseAfterSasl = 0x40000008,
    WaitBindResource = 0x40000009,
    WaitEstablishSession = 0x4000000a,
  };

  class Client {
   public:
    // 0 when the chunk was handed on, else the failed send's code. `stage`
    // names the login step ("auth.stream", "auth.sals", ...).
    virtual int SendData(const std::string& data, const std::string& stage) = 0;
    // 0, or a code when TLS cannot begin.
    virtual int StartTls() = 0;
    virtual void OnCompressionEnabled(int method) = 0;
    virtual void OnAuthDone(std::string full_jid,
                            std::map<std::string, std::string> bind_result) = 0;
    // `text` is empty except for SASL failures.
    virtual void OnAuthFailed(XmppErrCode code, const char* text) = 0;
    // Start the received stream afresh: what is left of the chunk being
    // read is never handed on, and a new stream header may follow.
    virtual void RestartStreamReader() = 0;
    virtual ~Client() = default;
  };

  virtual void Start() = 0;
  // A stanza from the server; true when a step took it.
  virtual bool HandleStanza(std::shared_ptr<Stanza> stanza) = 0;
  virtual void OnTlsHandshakeDone() = 0;
  virtual ~XmppAuthHandler() = default;

  // The printed name of a state; "Undefined!" for any other value.
  static const char* StateName(State state);
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_AUTH_HANDLER_H_
