#include "core/xmpp/xmpp_channel_client_impl.h"

#include <utility>

#include "common/log/logging.h"
#include "common/utils/crypto_util.h"
#include "core/analyser/analytics.h"
#include "core/net/connection_types.h"
#include "core/threading/looper_thread.h"
#include "core/xmpp/xmpp_auth_handler_impl.h"
#include "core/xmpp/xmpp_compression_handler.h"
#include "core/xmpp/xmpp_watchdog.h"

namespace base::xmpp {
namespace {

constexpr char kSaslStage[] = "auth.sals";

// The SASL step's data never reaches the log: its tag and size stand in.
std::string LoggedData(const std::string& data, const std::string& stage) {
  if (stage != kSaslStage) return data;
  return "[" + stage + "] " + std::to_string(data.size()) + " bytes";
}

const JabberId& EmptyJabberId() {
  static const JabberId* empty = new JabberId(std::string());
  return *empty;
}

}  // namespace

XmppChannelClient::Statistics::Statistics() = default;
XmppChannelClient::Statistics::Statistics(const Statistics& other) = default;
XmppChannelClient::Statistics::Statistics(Statistics&& other) noexcept = default;
XmppChannelClient::Statistics& XmppChannelClient::Statistics::operator=(const Statistics& other) =
    default;
XmppChannelClient::Statistics& XmppChannelClient::Statistics::operator=(
    Statistics&& other) noexcept = default;
XmppChannelClient::Statistics::~Statistics() = default;

std::unique_ptr<XmppChannelClient> CreateXmppClient(
    const std::string& host, int port, XmppChannelClient::Delegate* delegate,
    std::unique_ptr<XmppStanzaInterceptor> interceptor,
    std::shared_ptr<base::net::DnsResolver> dns_resolver, int connection_type,
    std::shared_ptr<base::net::ConnectionBuilder> connection_builder) {
  return std::make_unique<XmppChannelClientImpl>(host, port, delegate, std::move(interceptor),
                                                 std::move(dns_resolver), connection_type,
                                                 std::move(connection_builder));
}

XmppChannelClientImpl::XmppChannelClientImpl(
    const std::string& host, int port, Delegate* delegate,
    std::unique_ptr<XmppStanzaInterceptor> interceptor,
    std::shared_ptr<base::net::DnsResolver> dns_resolver, int connection_type,
    std::shared_ptr<base::net::ConnectionBuilder> connection_builder, NetConnectionFactory factory)
    : StateHolder(XmppState::Disconnected),
      host_(host),
      port_(port),
      connection_type_(connection_type),
      reader_(std::make_unique<XmppStreamReader>(this)),
      watch_dog_(CreateXmppWatchDog(this)),
      interceptor_(std::move(interceptor)),
      alive_(std::make_shared<bool>(true)),
      delegate_(delegate),
      dns_resolver_(std::move(dns_resolver)),
      connection_builder_(std::move(connection_builder)),
      factory_(std::move(factory)),
      connect_thread_(std::this_thread::get_id()) {}

XmppChannelClientImpl::~XmppChannelClientImpl() {
  {
    base::MutexLock lock(delegate_mutex_);
    delegate_ = nullptr;
  }
  alive_.reset();  // pending continuations do nothing from here on
  interceptor_.reset();
  watch_dog_.reset();
  auth_handler_.reset();
  connection_.reset();
}

// ---------------------------------------------------------------- lifecycle

bool XmppChannelClientImpl::Connect(const std::string& jid, const std::string& password) {
  if (!CompareAndSetState(XmppState::Disconnected, XmppState::Connecting)) {
    HB_LOG_FAULT << "Already connected!";
    return false;
  }
  connect_thread_ = std::this_thread::get_id();
  watch_dog_->StopAuthorizeWatch();
  const bool plain = connection_type_ == static_cast<int32_t>(base::net::ConnectionType::Tcp);
  DestroyLater(std::move(auth_handler_));
  auth_handler_ = std::make_unique<XmppAuthHandlerImpl>(jid, password, this, plain);
  compressor_.reset();
  RestartStreamReader();
  if (connection_) {
    connection_->Close();
    DestroyLater(std::move(connection_));
  }
  // The builder is shared with every connection, not handed to the first.
  connection_ = std::make_unique<XmppConnectionImpl>(
      host_, port_, this, dns_resolver_, connection_type_, connection_builder_, factory_);
  if (connection_->Connect() == 0) return true;
  SetState(XmppState::Disconnected);
  return false;
}

bool XmppChannelClientImpl::Disconnect() { return Disconnect(kXmppHostDisconnect); }

bool XmppChannelClientImpl::Disconnect(XmppErrCode code) {
  if (!UnequalAndSetState(XmppState::Disconnected, XmppState::Disconnected)) return false;
  watch_dog_->StopAliveWatch();
  watch_dog_->StopAuthorizeWatch();  // no stale timer may end a later attempt
  if (connection_) connection_->Close();
  SetError(code, "");
  Notify(XmppState::Disconnected);
  return true;
}

void XmppChannelClientImpl::ClearDelegate() {
  base::MutexLock lock(delegate_mutex_);
  delegate_ = nullptr;
}

const JabberId& XmppChannelClientImpl::GetJabberId() {
  return jabber_id_ ? *jabber_id_ : EmptyJabberId();
}

XmppErrCode XmppChannelClientImpl::SetError(XmppErrCode code, const char* text) {
  XmppErrCode previous = ErrorHolder::SetError(code, text);
  HB_LOG_CPE << "Xmpp channel SetLastError:" << static_cast<int32_t>(code);
  return previous;
}

void XmppChannelClientImpl::Notify(XmppState state) {
  base::MutexLock lock(delegate_mutex_);
  HB_LOG_INFO << "XmppState:" << static_cast<int32_t>(state)
              << " delegate_:" << static_cast<const void*>(delegate_);
  if (delegate_) delegate_->OnStateChanged(state);
}

template <typename T>
void XmppChannelClientImpl::DestroyLater(std::unique_ptr<T> object) {
  if (!object) return;
  std::shared_ptr<T> held(std::move(object));
  auto looper = base::threading::LooperThread::CurrentLooper();
  if (!looper || looper->PostRunnable([held] {}, 0) == 0) retired_.push_back(std::move(held));
}

void XmppChannelClientImpl::ReleaseNegotiator() { DestroyLater(std::move(auth_handler_)); }

void XmppChannelClientImpl::OnConnected(XmppConnection* connection,
                                        const base::net::Connection::Statistics& statistics) {
  if (auth_handler_) auth_handler_->Start();
  watch_dog_->StartAuthorizeWatch();
  connected_time_ = std::chrono::steady_clock::now();
  statistics_.dns_cost_time = statistics.dns_cost_time;
  statistics_.connect_cost_time = statistics.connect_cost_time;
  base::analytics::LogEventWithProperties(
      "event_xmpp_good_connection",
      {{"dns_cost_time", std::to_string(statistics.dns_cost_time)},
       {"connect_cost_time", std::to_string(statistics.connect_cost_time)},
       {"host", statistics.host},
       {"ip", statistics.ip},
       {"port", std::to_string(statistics.port)}});
}

void XmppChannelClientImpl::OnAuthDone(std::string full_jid,
                                       std::map<std::string, std::string> bind_result) {
  ReleaseNegotiator();
  if (!CompareAndSetState(XmppState::Connecting, XmppState::Connected)) return;
  jabber_id_ = std::make_unique<JabberId>(full_jid);
  bind_result_ = std::move(bind_result);
  watch_dog_->StopAuthorizeWatch();
  watch_dog_->StartAliveWatch();
  if (connected_time_.time_since_epoch().count() > 0) {
    auto elapsed = std::chrono::steady_clock::now() - connected_time_;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    statistics_.authorize_cost_time = ms > 0 ? static_cast<uint64_t>(ms) : 0;
    HB_LOG_CP << "AuthorizeWatch stop after:" << statistics_.authorize_cost_time << "ms";
  }
  Notify(XmppState::Connected);
}

void XmppChannelClientImpl::OnAuthFailed(XmppErrCode code, const char* text) {
  ReleaseNegotiator();
  if (!CompareAndSetState(XmppState::Connecting, XmppState::Disconnected)) return;
  watch_dog_->StopAuthorizeWatch();
  if (connection_) connection_->Close();
  SetError(code, text);
  Notify(XmppState::Disconnected);
}

void XmppChannelClientImpl::OnDisconnected(XmppConnection* connection, XmppErrCode code) {
  Disconnect(code);
}

void XmppChannelClientImpl::OnTlsHandshakeDone() {
  if (auth_handler_) auth_handler_->OnTlsHandshakeDone();
}

void XmppChannelClientImpl::OnBadConnectionHint(const std::string& host, const std::string& ip,
                                                base::net::ConnectionErrCode code, int detail) {
  HB_LOG_INFO << "host:" << host << ", ip:" << ip;
  base::analytics::LogEventWithProperties(
      "event_xmpp_bad_connection", {{"detail_error_code", std::to_string(detail)},
                                    {"error_code", std::to_string(static_cast<int32_t>(code))},
                                    {"host", host},
                                    {"ip", ip}});
}

void XmppChannelClientImpl::OnDnsResolved(uint64_t cost, const std::string& ip) {
  remote_ip_ = ip;
  HB_LOG_INFO << "cost_time:" << cost << ", ip:" << ip;
}

// ---------------------------------------------------------------- sending

int XmppChannelClientImpl::SendData(const std::string& data, const std::string& stage) {
  if (!interceptor_) return InternalSend(data, stage);
  auto future = interceptor_->InterceptOutgoingAuthData(data, stage);
  future.ThenImpl(
      base::threading::LooperThread::CurrentLooper(),
      [alive = std::weak_ptr<bool>(alive_), self = this, stage,
       generation = stream_generation_](base::future::FutureValue<std::string>&& value) {
        if (!alive.lock() || !value.HasValue()) return;
        if (generation != self->stream_generation_) return;
        self->InternalSend(value.Get(), stage);
      },
      0);
  return 0;
}

bool XmppChannelClientImpl::OnConnectThread() const {
  return std::this_thread::get_id() == connect_thread_;
}

bool XmppChannelClientImpl::SendStanza(std::shared_ptr<Stanza> stanza) {
  if (!stanza) return false;
  // One zlib stream and one transport: a second thread would interleave.
  if (!OnConnectThread()) {
    HB_LOG_FAULT << "SendStanza refused off the channel's thread";
    return false;
  }
  // Nothing of the host's goes out before the login is through.
  if (!IsInState(XmppState::Connected)) return false;
  if (!interceptor_) return InternalSend(stanza->ToXml(), "") == 0;
  auto future = interceptor_->InterceptOutgoingStanza(std::move(stanza));
  future.ThenImpl(
      base::threading::LooperThread::CurrentLooper(),
      [alive = std::weak_ptr<bool>(alive_), self = this, generation = stream_generation_](
          base::future::FutureValue<std::shared_ptr<Stanza>>&& value) {
        if (!alive.lock() || !value.HasValue()) return;
        std::shared_ptr<Stanza> out = value.Get();
        if (!out || generation != self->stream_generation_) return;
        self->InternalSend(out->ToXml(), "");
      },
      0);
  return true;
}

int XmppChannelClientImpl::InternalSend(const std::string& data, const std::string& stage) {
  HB_LOG_INFO << "-------------- Xmpp Send --------------\n" << LoggedData(data, stage);
  if (!connection_) return kXmppSendFailed;
  if (!compressor_) return connection_->Send(data) ? 0 : kXmppSendFailed;
  std::string compressed;
  if (!compressor_->Compress(data, &compressed)) {
    HB_LOG_CPE << "Compress client data failed:" << LoggedData(data, stage);
    return kXmppCompressionFailed;
  }
  return connection_->Send(compressed) ? 0 : kXmppSendFailed;
}

int XmppChannelClientImpl::StartTls() {
  return connection_ && connection_->StartTls() ? 0 : kXmppTlsFailed;
}

void XmppChannelClientImpl::OnCompressionEnabled(int method) {
  if (method == XmppCompressionHandler::kMethodZlib) compressor_ = CreateStreamCompressor();
}

// ---------------------------------------------------------------- receiving

void XmppChannelClientImpl::HandleReceivedData(XmppConnection* connection, std::string& data) {
  if (!compressor_) {
    InternalOnReceived(data);
    return;
  }
  std::string text;
  if (!compressor_->Decompress(data, &text)) {
    HB_LOG_CPE << "Decompress server data failed:"
               << util::crypto::EncodeHex(reinterpret_cast<const uint8_t*>(data.data()),
                                          data.size());
    Disconnect(kXmppCompressionFailed);
    return;
  }
  InternalOnReceived(text);
}

void XmppChannelClientImpl::InternalOnReceived(const std::string& text) {
  HB_LOG_INFO << "============= On Xmpp Received ===============\n" << text;
  int code = reader_->Feed(text);
  if (code != 0) {
    HB_LOG_ERROR << "receive error:[" << code << "] and call disconnect.";
    Disconnect(kXmppStreamInvalidXml);
  }
}

void XmppChannelClientImpl::RestartStreamReader() {
  reader_->Restart();
  ++stream_generation_;
}

void XmppChannelClientImpl::OnStreamStanza(std::shared_ptr<Stanza> stanza) {
  if (!interceptor_) {
    DispatchStanza(std::move(stanza));
    return;
  }
  auto future = auth_handler_ ? interceptor_->InterceptIncomingAuthStanza(std::move(stanza))
                              : interceptor_->InterceptIncomingStanza(std::move(stanza));
  future.ThenImpl(
      base::threading::LooperThread::CurrentLooper(),
      [alive = std::weak_ptr<bool>(alive_), self = this, generation = stream_generation_](
          base::future::FutureValue<std::shared_ptr<Stanza>>&& value) {
        if (!alive.lock() || !value.HasValue()) return;
        std::shared_ptr<Stanza> in = value.Get();
        if (!in || generation != self->stream_generation_) return;
        self->DispatchStanza(std::move(in));
      },
      0);
}

void XmppChannelClientImpl::DispatchStanza(std::shared_ptr<Stanza> stanza) {
  if (auth_handler_) {
    auth_handler_->HandleStanza(std::move(stanza));
    return;
  }
  if (watch_dog_->HandleStanza(stanza)) return;
  base::MutexLock lock(delegate_mutex_);
  if (delegate_) delegate_->OnStanzaReceived(std::move(stanza));
}

}  // namespace base::xmpp
