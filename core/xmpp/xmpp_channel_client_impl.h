#ifndef CORE_XMPP_XMPP_CHANNEL_CLIENT_IMPL_H_
#define CORE_XMPP_XMPP_CHANNEL_CLIENT_IMPL_H_

// The client channel behind CreateXmppClient: the connection's lifecycle
// (connect, the login's end, every way a connection ends) and its data path
// (sending, receiving, the compression switch, the interceptor). Threading
// as XmppChannelClient.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/include/error_holder.h"
#include "common/include/mutex.h"
#include "common/include/state_holder.h"
#include "common/include/thread_annotations.h"
#include "common/utils/string_compressor.h"
#include "core/xmpp/xmpp_auth_handler.h"
#include "core/xmpp/xmpp_channel_client.h"
#include "core/xmpp/xmpp_connection.h"
#include "core/xmpp/xmpp_connection_impl.h"
#include "core/xmpp/xmpp_stream_reader.h"
#include "core/xmpp/xmpp_watchdog.h"

namespace base::xmpp {

class XmppChannelClientImpl final : public XmppChannelClient,
                                    public base::ErrorHolder<XmppErrCode, std::mutex>,
                                    public base::StateHolder<XmppState, std::mutex>,
                                    public XmppAuthHandler::Client,
                                    public XmppConnection::DataHandler,
                                    public XmppStreamReader::Handler,
                                    public XmppWatchDog::Handler {
 public:
  // An empty `factory` means the transport's own network connections.
  XmppChannelClientImpl(const std::string& host, int port, Delegate* delegate,
                        std::unique_ptr<XmppStanzaInterceptor> interceptor,
                        std::shared_ptr<base::net::DnsResolver> dns_resolver, int connection_type,
                        std::shared_ptr<base::net::ConnectionBuilder> connection_builder,
                        NetConnectionFactory factory = {});
  ~XmppChannelClientImpl() override;

  // XmppChannelClient; SendStanza also serves the watchdog's pings.
  bool Connect(const std::string& jid, const std::string& password) override;
  bool Disconnect() override;
  bool SendStanza(std::shared_ptr<Stanza> stanza) override;
  void ClearDelegate() override;
  XmppState GetState() override { return CurrentState(); }
  XmppErrCode GetLastErrorCode() override { return ErrorCode(); }
  std::string GetLastErrorMessage() override { return ErrorText(); }
  const JabberId& GetJabberId() override;
  uint64_t GetLastPongTimestamp() override { return watch_dog_->GetLastPongTimestamp(); }
  const std::map<std::string, std::string>& GetBindResult() override { return bind_result_; }
  const Statistics& GetStatistics() override { return statistics_; }
  const char* GetRemoteIp() override { return remote_ip_.c_str(); }
  void ShakeUp() override { watch_dog_->ShakeUp(); }

  XmppErrCode SetError(XmppErrCode code, const char* text) override;

  // XmppAuthHandler::Client.
  int SendData(const std::string& data, const std::string& stage) override;
  int StartTls() override;
  void OnCompressionEnabled(int method) override;
  void OnAuthDone(std::string full_jid, std::map<std::string, std::string> bind_result) override;
  void OnAuthFailed(XmppErrCode code, const char* text) override;
  void RestartStreamReader() override;

  // XmppConnection::DataHandler.
  void HandleReceivedData(XmppConnection* connection, std::string& data) override;
  void OnConnected(XmppConnection* connection,
                   const base::net::Connection::Statistics& statistics) override;
  void OnDisconnected(XmppConnection* connection, XmppErrCode code) override;
  void OnTlsHandshakeDone() override;
  void OnBadConnectionHint(const std::string& host, const std::string& ip,
                           base::net::ConnectionErrCode code, int detail) override;
  void OnDnsResolved(uint64_t cost, const std::string& ip) override;

  // XmppStreamReader::Handler.
  void OnStreamStanza(std::shared_ptr<Stanza> stanza) override;

  // XmppWatchDog::Handler.
  void OnHeartbeatBroken() override { Disconnect(kXmppHeartbeatBroken); }
  void OnAuthorizeTimeout() override { Disconnect(kXmppLoginTimeout); }

  // Test seam: the compressor of a compressed stream.
  void SetCompressorForTesting(std::unique_ptr<util::stringhelp::StringCompressor> compressor) {
    compressor_ = std::move(compressor);
  }

 private:
  bool Disconnect(XmppErrCode code);
  void Notify(XmppState state);
  int InternalSend(const std::string& data, const std::string& stage);
  void InternalOnReceived(const std::string& text);
  void DispatchStanza(std::shared_ptr<Stanza> stanza);
  void ReleaseNegotiator();
  // Destroys `object` from a task on this thread's looper, after the call
  // that may be running inside it has returned.
  template <typename T>
  void DestroyLater(std::unique_ptr<T> object);
  bool OnConnectThread() const;

  std::string host_;
  int32_t port_;
  int32_t connection_type_;
  std::map<std::string, std::string> bind_result_;
  std::unique_ptr<JabberId> jabber_id_;
  std::unique_ptr<XmppConnection> connection_;
  std::unique_ptr<util::stringhelp::StringCompressor> compressor_;
  std::unique_ptr<XmppAuthHandler> auth_handler_;
  std::unique_ptr<XmppStreamReader> reader_;
  std::unique_ptr<XmppWatchDog> watch_dog_;
  std::unique_ptr<XmppStanzaInterceptor> interceptor_;
  std::shared_ptr<bool> alive_;
  // Held while a delegate call runs, so ClearDelegate on another thread
  // waits for it and none starts afterwards.
  base::RecursiveMutex delegate_mutex_;
  Delegate* delegate_ HB_GUARDED_BY(delegate_mutex_);
  Statistics statistics_;
  std::chrono::steady_clock::time_point connected_time_{};
  std::string remote_ip_;
  std::shared_ptr<base::net::DnsResolver> dns_resolver_;
  std::shared_ptr<base::net::ConnectionBuilder> connection_builder_;
  NetConnectionFactory factory_;
  // Items an interceptor holds carry the stream they belong to; one that
  // completes after a new connection or a reader restart is dropped.
  uint64_t stream_generation_ = 0;
  std::thread::id connect_thread_;
  // Objects whose deferred destruction a looper refused.
  std::vector<std::shared_ptr<void>> retired_;
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_CHANNEL_CLIENT_IMPL_H_
