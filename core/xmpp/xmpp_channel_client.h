#ifndef CORE_XMPP_XMPP_CHANNEL_CLIENT_H_
#define CORE_XMPP_XMPP_CHANNEL_CLIENT_H_

// One XMPP client connection to one server. Connect opens a transport,
// negotiates the login (stream, STARTTLS, compression, SASL, binding,
// session), keeps the stream alive with an adaptive ping, and from then on
// exchanges stanzas with the host:
//
//   auto client = base::xmpp::CreateXmppClient("xmpp.example.org", 5222, &delegate,
//                                              nullptr, nullptr, 3, nullptr);
//   client->Connect("alice@example.org/desk", password);
//   // delegate.OnStateChanged(Connected), then OnStanzaReceived(...)
//   client->SendStanza(message);
//
// The channel never reconnects by itself. It learns of every end of a
// connection and stores its code (GetLastErrorCode).
//
// Thread safety: looper-bound, with no thread of its own. Create the
// channel on the looper thread that then calls Connect and drives it: its
// watchdog's timers belong to the creating thread's looper, the network
// connection to Connect's. SendStanza from another thread answers false.
// GetState, GetLastErrorCode and GetLastErrorMessage may be called from any
// thread; ClearDelegate too (it waits for a running delegate call).
// Delegate calls arrive on the looper thread; inside them the delegate may
// call ClearDelegate, Disconnect and Connect, but must not destroy the
// channel.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "core/net/connection.h"
#include "core/xmpp/jabber_id.h"
#include "core/xmpp/stanza.h"
#include "core/xmpp/xmpp_err_code.h"
#include "core/xmpp/xmpp_stanza_interceptor.h"

namespace base::net {
class ConnectionBuilder;
class DnsResolver;
}  // namespace base::net

namespace base::xmpp {

class HB_EXPORT XmppChannelClient {
 public:
  struct HB_EXPORT Statistics {
    Statistics();
    Statistics(const Statistics& other);
    Statistics(Statistics&& other) noexcept;
    Statistics& operator=(const Statistics& other);
    Statistics& operator=(Statistics&& other) noexcept;
    ~Statistics();

    uint64_t dns_cost_time = 0;
    uint64_t connect_cost_time = 0;
    std::string host;  // stays empty in the channel's copy
    std::string ip;    // stays empty in the channel's copy
    int32_t port = 0;  // stays 0 in the channel's copy
    // From the transport's connection to the end of a successful login.
    uint64_t authorize_cost_time = 0;
  };

  class HB_EXPORT Delegate {
   public:
    Delegate() = default;
    Delegate(const Delegate&) = default;
    virtual ~Delegate() = default;
    // Only Connected and Disconnected are announced.
    virtual void OnStateChanged(XmppState state) = 0;
    virtual void OnStanzaReceived(std::shared_ptr<Stanza> stanza) = 0;
  };

  XmppChannelClient() = default;
  XmppChannelClient(const XmppChannelClient&) = default;
  virtual ~XmppChannelClient() = default;

  // False when not Disconnected, or when the network connection refused to
  // start (the channel then stays Disconnected).
  virtual bool Connect(const std::string& jid, const std::string& password) = 0;
  // Ends the connection with code 1; false when already Disconnected.
  virtual bool Disconnect() = 0;
  // False unless Connected and called on Connect's thread.
  virtual bool SendStanza(std::shared_ptr<Stanza> stanza) = 0;
  virtual void ClearDelegate() = 0;
  virtual XmppState GetState() = 0;
  virtual XmppErrCode GetLastErrorCode() = 0;
  virtual std::string GetLastErrorMessage() = 0;
  // The identifier the server bound at the last login, or an empty one.
  virtual const JabberId& GetJabberId() = 0;
  // Steady-clock ms of the last pong; 0 before one.
  virtual uint64_t GetLastPongTimestamp() = 0;
  virtual const std::map<std::string, std::string>& GetBindResult() = 0;
  virtual const Statistics& GetStatistics() = 0;
  // Valid until the next resolution or the channel's destruction.
  virtual const char* GetRemoteIp() = 0;
  // Shortens the ping interval at once (at most once per 2 s).
  virtual void ShakeUp() = 0;
};

// Never fails. `delegate` is not owned and must outlive the channel or be
// cleared. An empty resolver or builder means the networking defaults;
// `connection_type` is a base::net::ConnectionType value (1 Tcp logs in
// without TLS when the server offers none; every other type requires
// STARTTLS).
HB_EXPORT std::unique_ptr<XmppChannelClient> CreateXmppClient(
    const std::string& host, int port, XmppChannelClient::Delegate* delegate,
    std::unique_ptr<XmppStanzaInterceptor> interceptor,
    std::shared_ptr<base::net::DnsResolver> dns_resolver, int connection_type,
    std::shared_ptr<base::net::ConnectionBuilder> connection_builder);

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_CHANNEL_CLIENT_H_
