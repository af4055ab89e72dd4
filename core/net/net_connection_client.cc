#include "core/net/net_connection_client.h"

#include <uv.h>

#include <chrono>

#include "common/log/logging.h"
#include "common/utils/crypto_util.h"
#include "core/net/connection_factory.h"
#include "core/net/net_router/proxy_setting_impl.h"
#include "core/net/post_delay.h"

namespace base::net {
namespace {

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint64_t MsSince(int64_t start_ns) {
  int64_t elapsed = SteadyNowNs() - start_ns;
  return start_ns == 0 || elapsed <= 0 ? 0 : static_cast<uint64_t>(elapsed / 1000000);
}

// "[conn:" + 4 hex characters drawn once per process + "_" + a counter + "]".
std::string MakeConnectionId() {
  static const std::string prefix = [] {
    std::string hex = util::crypto::RandomBytes(2);
    return hex.size() == 4 ? hex : std::string("0000");
  }();
  static std::atomic<uint64_t> counter{0};
  return "[conn:" + prefix + "_" + std::to_string(counter.fetch_add(1) + 1) + "]";
}

bool InRange(ConnectionErrCode code, int low, int high) {
  int value = static_cast<int>(code);
  return value >= low && value <= high;
}

// Resolution failures but cancellation are retried, and connect failures
// but cancellation (the connect timer's -203 included).
bool IsRetriedDnsFailure(ConnectionErrCode code) {
  return InRange(code, -128, -101) && code != ConnectionErrCode::DnsCanceled;
}
bool IsRetriedConnectFailure(ConnectionErrCode code) {
  return InRange(code, -298, -201) && code != ConnectionErrCode::ConnectCanceled;
}

}  // namespace

// ---- Construction ----

NetConnectionClient::NetConnectionClient(ConnectionType type, ConnectionDelegate* delegate,
                                         std::shared_ptr<NetConnectionProperties> properties,
                                         std::shared_ptr<base::threading::Looper> looper)
    : base::StateHolder<ConnectionState, std::mutex>(ConnectionState::Idle),
      created_ns_(SteadyNowNs()),
      connection_id_(MakeConnectionId()),
      type_(type),
      delegate_(delegate),
      properties_(std::move(properties)),
      looper_(std::move(looper)) {
  if (static_cast<int>(properties_->type) == 0) properties_->type = type_;
}

NetConnectionClient::~NetConnectionClient() {
  if (properties_->enable_trace_log) {
    HB_LOG_INFO << connection_id_ << "Destroy and has a life of " << MsSince(created_ns_) << " ms.";
  }
  // Task ids are the looper's own: the timer is removed from the client's
  // looper, whichever thread this runs on.
  RemoveConnectTimer();
  {
    std::lock_guard<std::recursive_mutex> lock(delegate_mutex_);
    delegate_ = nullptr;
  }
  // The only owner now: nothing runs on the looper for this client any more.
  if (dns_request_) {
    if (auto resolver = Resolver()) resolver->Cancel(dns_request_);
    dns_request_.reset();
  }
  Disconnect();
}

// ---- Public operations (any thread) ----

bool NetConnectionClient::IsActive() { return IsNotInState(ConnectionState::Idle); }

bool NetConnectionClient::StartAttemptLocked(uint64_t* attempt) {
  if (CurrentStateUnsafe() != ConnectionState::Idle) return false;
  SetStateUnsafe(ConnectionState::Connecting);
  *attempt = ++attempt_;
  is_waiting_for_reconnect_ = false;  // this attempt supersedes a pending retry
  connect_start_ns_ = SteadyNowNs();
  return true;
}

bool NetConnectionClient::Connect() {
  uint64_t attempt;
  {
    std::lock_guard<std::mutex> lock(mutex());
    if (!StartAttemptLocked(&attempt)) return false;
  }
  looper_->RunOrPost([weak = weak_from_this(), attempt] {
    if (auto self = weak.lock()) self->StartResolution(attempt);
  });
  return true;
}

bool NetConnectionClient::Disconnect() {
  // Under the delegate lock: a running callback finishes first, and none of
  // this attempt starts once the state is Idle.
  std::lock_guard<std::recursive_mutex> delegate_lock(delegate_mutex_);
  uint64_t closed;
  {
    std::lock_guard<std::mutex> lock(mutex());
    is_waiting_for_reconnect_ = false;
    if (CurrentStateUnsafe() == ConnectionState::Idle) {
      // A failure being handled now must not schedule a retry after this
      // returns, nor report: its attempt is no longer current.
      ++attempt_;
      return false;
    }
    SetStateUnsafe(ConnectionState::Idle);
    closed = attempt_++;
    properties_->max_retry_times = 0;
  }
  if (properties_->enable_trace_log) {
    int64_t connected = connected_ns_.load();
    if (connected == 0) {
      HB_LOG_INFO << connection_id_ << "Disconnect by outside.";
    } else {
      HB_LOG_INFO << connection_id_ << "Disconnect by outside after connected "
                  << MsSince(connected) << " ms.";
    }
  }
  if (std::shared_ptr<NetConnection> net = net_connection_.Take()) {
    looper_->PostRunnable([net] { net->Disconnect(); }, 0);
  }
  // The non-throwing form: the destructor calls this too.
  std::weak_ptr<NetConnectionClient> weak =
      this->std::enable_shared_from_this<NetConnectionClient>::weak_from_this();
  looper_->RunOrPost([weak, closed] {
    if (auto self = weak.lock()) self->CleanUpAfterDisconnect(closed);
  });
  return true;
}

bool NetConnectionClient::TlsHandshake() {
  if (!CompareAndSetState(ConnectionState::Connected, ConnectionState::TlsHandshaking))
    return false;
  looper_->PostRunnable(
      [weak = std::weak_ptr<NetConnection>(net_connection_.Load())] {
        if (auto net = weak.lock()) net->TlsHandshake();
      },
      0);
  return true;
}

bool NetConnectionClient::Socks5Handshake() {
  looper_->PostRunnable(
      [weak = std::weak_ptr<NetConnection>(net_connection_.Load())] {
        if (auto net = weak.lock()) net->Socks5Handshake();
      },
      0);
  return true;
}

bool NetConnectionClient::Send(const std::string& data) {
  return Send(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

bool NetConnectionClient::Send(const uint8_t* data, size_t len) {
  return Send(std::make_shared<std::vector<uint8_t>>(data, data + len));
}

bool NetConnectionClient::Send(std::shared_ptr<std::vector<uint8_t>> data) {
  {
    std::lock_guard<std::mutex> lock(mutex());
    ConnectionState state = CurrentStateUnsafe();
    // With automatic TLS, bytes sent before TLS is up would leave in the clear.
    bool open = state == ConnectionState::TlsConnected ||
                (state == ConnectionState::Connected && !auto_tls_);
    if (!open) return false;
  }
  looper_->PostRunnable(
      [weak = std::weak_ptr<NetConnection>(net_connection_.Load()), data = std::move(data)] {
        if (auto net = weak.lock()) net->Send(data);
      },
      0);
  return true;
}

void NetConnectionClient::ClearDelegate() { SetDelegate(nullptr); }

void NetConnectionClient::SetDelegate(ConnectionDelegate* delegate) {
  std::lock_guard<std::recursive_mutex> lock(delegate_mutex_);
  delegate_ = delegate;
}

// ---- Helpers ----

bool NetConnectionClient::IsCurrentAttempt(uint64_t attempt) {
  std::lock_guard<std::mutex> lock(mutex());
  return attempt == attempt_;
}

template <typename Fn>
bool NetConnectionClient::WithDelegate(uint64_t attempt, Fn&& fn) {
  std::lock_guard<std::recursive_mutex> lock(delegate_mutex_);
  if (delegate_ == nullptr || !IsCurrentAttempt(attempt)) return false;
  fn(delegate_);
  return true;
}

std::shared_ptr<DnsResolver> NetConnectionClient::Resolver() {
  std::lock_guard<std::mutex> lock(mutex());
  return properties_->dns_resolver;
}

void NetConnectionClient::BadConnectionHint(uint64_t attempt, const std::string& host,
                                            const std::string& ip, ConnectionErrCode code,
                                            int detail) {
  if (properties_->enable_trace_log) {
    HB_LOG_INFO << "host:" << host << ", ip:" << ip << ", err:" << static_cast<int>(code)
                << ", detail_err: " << detail;
  }
  WithDelegate(attempt,
               [&](ConnectionDelegate* d) { d->OnBadConnectionHint(host, ip, code, detail); });
}

// ---- Resolution (looper) ----

void NetConnectionClient::StartResolution(uint64_t attempt) {
  if (!IsCurrentAttempt(attempt)) return;
  if (properties_->enable_trace_log) {
    HB_LOG_INFO << connection_id_ << "Start dns ...";
  }
  dns_start_ns_ = SteadyNowNs();
  ProxySnapshot proxy = CopyProxySetting();
  {
    std::lock_guard<std::mutex> lock(mutex());
    use_proxy_ = proxy.enabled;
    properties_->use_proxy = proxy.enabled;
  }
  if (proxy.enabled) {
    proxy_target_ = {proxy.info.host, proxy.info.port};
    Resolve(attempt, proxy.info.host, proxy.info.port);
  } else {
    Resolve(attempt, properties_->host, properties_->port);
  }
}

void NetConnectionClient::Resolve(uint64_t attempt, const std::string& host, int port) {
  if (host.empty()) {
    HB_LOG_FAULT << "host is empty";
  }
  sockaddr_in in4;
  sockaddr_in6 in6;
  if (uv_ip4_addr(host.c_str(), port, &in4) == 0) {
    Resolved(attempt, host, reinterpret_cast<const sockaddr*>(&in4));
    return;
  }
  if (uv_ip6_addr(host.c_str(), port, &in6) == 0) {
    Resolved(attempt, host, reinterpret_cast<const sockaddr*>(&in6));
    return;
  }
  std::shared_ptr<DnsResolver> resolver;
  {
    std::lock_guard<std::mutex> lock(mutex());
    if (!properties_->dns_resolver) properties_->dns_resolver = DnsResolver::GetGlobal();
    resolver = properties_->dns_resolver;
  }
  if (!resolver) {
    HB_LOG_FAULT << connection_id_ << "no resolver to look up the host";
    ResolutionFailed(attempt, static_cast<int>(ConnectionErrCode::DnsFailed), kNoUvDetail);
    return;
  }
  if (dns_request_) {
    HB_LOG_FAULT << connection_id_ << "CodeBug: dns req is not null";
    resolver->Cancel(dns_request_);
  }
  dns_request_ = CreateDnsRequest(host, port, properties_->dns_timeout_ms, looper_, connection_id_,
                                  false, false);
  dns_request_->SetDelegate(
      std::make_shared<DnsRequest::Callback>([weak = weak_from_this(), attempt](DnsResult& result) {
        if (auto self = weak.lock()) self->OnDnsResult(attempt, result);
      }));
  resolver->Lookup(dns_request_);
}

void NetConnectionClient::OnDnsResult(uint64_t attempt, DnsResult& result) {
  if (!IsCurrentAttempt(attempt)) return;
  if (result.addresses.empty() || result.sock_addr == nullptr) {
    ResolutionFailed(attempt, result.error, result.detail_error);
    return;
  }
  const std::string ip = result.FirstIp();
  const int error = result.error;
  const int detail = result.detail_error;
  if (is_valid_) {
    Resolved(attempt, ip, result.sock_addr);
  } else {
    HB_LOG_ERROR << "is_valid_ = false , connection_id = [" << connection_id_ << "]";
  }
  if (error != 0) {
    BadConnectionHint(attempt, properties_->host, ip, static_cast<ConnectionErrCode>(error),
                      detail);
  }
}

void NetConnectionClient::ResolutionFailed(uint64_t attempt, int code, int detail) {
  HB_LOG_ERROR << connection_id_ << "Dns resolved error:" << code << ", detail_error = " << detail;
  HandleDisconnected(attempt, static_cast<ConnectionErrCode>(code), detail);
}

void NetConnectionClient::Resolved(uint64_t attempt, const std::string& ip,
                                   const sockaddr* address) {
  dns_request_.reset();
  ConnectionState state = CurrentState();
  if (state != ConnectionState::Connecting) {
    HB_LOG_FAULT << "state is error: " << static_cast<int>(state);
    return;
  }
  if (properties_->enable_trace_log) {
    HB_LOG_INFO << connection_id_ << "Dns resolved success as [" << ip << "] and cost "
                << MsSince(dns_start_ns_) << " ms.";
  }
  if (BuildTransport(attempt)) {
    ip_ = ip;
    std::shared_ptr<NetConnection> net = net_connection_.Load();
    ArmConnectTimer(attempt);
    if (net) net->Connect(ip, const_cast<sockaddr*>(address));
  } else {
    // Nothing connected, so the address did not fail: no MarkAddress.
    ip_.clear();
    HandleDisconnected(attempt, ConnectionErrCode::ConnectFailed, kNoUvDetail);
  }
  uint64_t cost = MsSince(dns_start_ns_);
  uint64_t cap;
  {
    std::lock_guard<std::mutex> lock(mutex());
    cap = static_cast<uint64_t>(static_cast<unsigned>(properties_->max_retry_times)) *
          properties_->dns_timeout_ms;
  }
  if (cost > cap) {
    cost = cap;
    if (properties_->enable_trace_log) {
      HB_LOG_INFO << "max cost time should not longer than timeout * retry times, must be resolved "
                     "after frozen";
    }
  }
  NotifyResolution(attempt, cost, ip);
}

bool NetConnectionClient::BuildTransport(uint64_t attempt) {
  std::shared_ptr<ConnectionBuilder> builder = properties_->connection_builder;
  if (!builder) builder = GetDefaultConnectionBuilder();
  auto relay = std::make_shared<AttemptRelay>(weak_from_this(), attempt);
  std::shared_ptr<NetConnection> net = builder->CreateConnection(properties_, relay);
  if (!net) {
    HB_LOG_FAULT << connection_id_ << "the builder made no transport for conn type "
                 << static_cast<int>(properties_->type);
    return false;
  }
  net->SetConnectionId(connection_id_);
  {
    std::lock_guard<std::mutex> lock(mutex());
    auto_tls_ = properties_->auto_tls_handshake;
  }
  relay_ = std::move(relay);
  net_connection_.Store(std::move(net));
  return true;
}

void NetConnectionClient::ArmConnectTimer(uint64_t attempt) {
  uint64_t id = looper_->PostRunnable(
      [weak = weak_from_this(), attempt] {
        auto self = weak.lock();
        if (!self || !self->IsCurrentAttempt(attempt)) return;
        if (self->connect_timer_id_.exchange(0) == 0) return;
        self->HandleDisconnected(attempt, ConnectionErrCode::ConnectTimeout, 0);
      },
      ToPostDelay(properties_->connect_timeout_ms));
  connect_timer_id_.store(id);
}

void NetConnectionClient::RemoveConnectTimer() {
  uint64_t id = connect_timer_id_.exchange(0);
  if (id != 0) looper_->RemoveMessage(id);
}

void NetConnectionClient::NotifyResolution(uint64_t attempt, uint64_t cost_ms,
                                           const std::string& ip) {
  if (!IsCurrentAttempt(attempt)) return;
  if (cost_ms != 0) statistics_.dns_cost_time = cost_ms;
  statistics_.host = properties_->host;
  statistics_.ip = ip;
  statistics_.port = properties_->port;
  WithDelegate(attempt, [&](ConnectionDelegate* d) { d->OnDnsResolved(cost_ms, ip); });
}

// ---- Transport events (looper) ----

bool NetConnectionClient::NotifyConnected(uint64_t attempt) {
  connected_ns_.store(SteadyNowNs());
  int64_t start;
  {
    std::lock_guard<std::mutex> lock(mutex());
    start = connect_start_ns_;
  }
  uint64_t cost = MsSince(start);
  if (properties_->enable_trace_log) {
    HB_LOG_INFO << connection_id_ << "Connected success and cost " << cost << " ms.";
  }
  if (cost != 0) statistics_.connect_cost_time = cost;
  RemoveConnectTimer();
  return WithDelegate(attempt, [&](ConnectionDelegate* d) { d->OnConnected(this); });
}

void NetConnectionClient::AfterConnected(uint64_t attempt) {
  bool auto_tls;
  {
    std::lock_guard<std::mutex> lock(mutex());
    auto_tls = auto_tls_ && attempt == attempt_;
  }
  if (auto_tls) TlsHandshake();
}

bool NetConnectionClient::ProxyStillMatches(uint64_t attempt) {
  ProxySnapshot now = CopyProxySetting();
  return now.enabled && now.info.host == proxy_target_.host && now.info.port == proxy_target_.port;
}

void NetConnectionClient::OnNetConnected(uint64_t attempt) {
  if (!IsCurrentAttempt(attempt)) return;
  std::shared_ptr<DnsResolver> resolver = Resolver();
  if (!ip_.empty() && resolver) resolver->MarkAddress(properties_->host, ip_, true);
  bool proxied;
  {
    std::lock_guard<std::mutex> lock(mutex());
    proxied = use_proxy_;
  }
  if (!proxied) {
    if (CompareAndSetState(ConnectionState::Connecting, ConnectionState::Connected) &&
        !NotifyConnected(attempt)) {
      return;
    }
    AfterConnected(attempt);
    return;
  }
  // The proxy this attempt reached must still be the one the setting names:
  // another proxy's type and credentials never go to it.
  if (!ProxyStillMatches(attempt)) {
    HB_LOG_ERROR << connection_id_ << "proxy setting changed while connecting to the proxy";
    HandleDisconnected(attempt, ConnectionErrCode::ProxyFailed, kNoUvDetail);
    return;
  }
  if (CompareAndSetState(ConnectionState::Connecting, ConnectionState::Socks5Handshaking)) {
    Socks5Handshake();
  } else {
    BadConnectionHint(attempt, properties_->host, properties_->host, ConnectionErrCode::ProxyFailed,
                      kNoUvDetail);
  }
}

void NetConnectionClient::OnNetSocks5Handshaked(uint64_t attempt) {
  if (!IsCurrentAttempt(attempt)) return;
  if (CompareAndSetState(ConnectionState::Socks5Handshaking, ConnectionState::Connected) &&
      !NotifyConnected(attempt)) {
    return;
  }
  AfterConnected(attempt);
}

void NetConnectionClient::OnNetTlsHandshaked(uint64_t attempt) {
  if (!IsCurrentAttempt(attempt)) return;
  if (CompareAndSetState(ConnectionState::TlsHandshaking, ConnectionState::TlsConnected)) {
    WithDelegate(attempt, [&](ConnectionDelegate* d) { d->OnTlsHandshakeDone(this); });
  }
}

void NetConnectionClient::OnNetDataSent(uint64_t attempt, unsigned long long size) {
  ConnectionState state = CurrentState();
  if (state != ConnectionState::Connected && state != ConnectionState::TlsConnected) return;
  WithDelegate(attempt, [&](ConnectionDelegate* d) { d->OnDataSent(this, size); });
}

void NetConnectionClient::OnNetDataReceived(uint64_t attempt, uint8_t* data,
                                            unsigned long long len) {
  ConnectionState state = CurrentState();
  if (state != ConnectionState::Connected && state != ConnectionState::TlsConnected) return;
  WithDelegate(attempt, [&](ConnectionDelegate* d) { d->OnDataReceived(this, data, len); });
}

void NetConnectionClient::OnNetDisconnected(uint64_t attempt, ConnectionErrCode code, int detail) {
  HandleDisconnected(attempt, code, detail);
}

// ---- Ending an attempt (looper) ----

void NetConnectionClient::HandleDisconnected(uint64_t attempt, ConnectionErrCode code, int detail) {
  if (!IsCurrentAttempt(attempt)) return;
  if (code != ConnectionErrCode::Ok && properties_->enable_trace_log) {
    HB_LOG_INFO << "host = " << properties_->host << ", code = " << static_cast<int>(code);
  }
  if (!UnequalAndSetState(ConnectionState::Idle, ConnectionState::Idle)) return;
  is_valid_ = false;
  RemoveConnectTimer();
  if (ReconnectIfNeeded(attempt, code, detail)) return;
  std::lock_guard<std::recursive_mutex> lock(delegate_mutex_);
  if (delegate_ == nullptr || !IsCurrentAttempt(attempt)) return;
  CleanUp();
  delegate_->OnDisconnected(this, code);
}

bool NetConnectionClient::ReconnectIfNeeded(uint64_t attempt, ConnectionErrCode code, int detail) {
  if (InRange(code, -498, -101)) BadConnectionHint(attempt, properties_->host, ip_, code, detail);
  std::shared_ptr<DnsResolver> resolver = Resolver();
  if (!ip_.empty() && resolver && IsRetriedConnectFailure(code)) {
    resolver->MarkAddress(properties_->host, ip_, false);
  }
  bool retry = false;
  bool pending;
  uint32_t count = 0;
  {
    std::lock_guard<std::mutex> lock(mutex());
    if ((IsRetriedDnsFailure(code) || IsRetriedConnectFailure(code)) && attempt == attempt_ &&
        retry_count_.load() < static_cast<uint32_t>(properties_->max_retry_times)) {
      retry = true;
      count = retry_count_.fetch_add(1) + 1;
      is_waiting_for_reconnect_ = true;
    }
    pending = is_waiting_for_reconnect_;
  }
  if (retry) {
    is_valid_ = true;
    if (properties_->enable_trace_log) {
      HB_LOG_ERROR << connection_id_ << "Reconnect after error[" << static_cast<int>(code)
                   << "], retry " << count << " in " << properties_->retry_interval_ms
                   << " ms, host:" << properties_->host << ", ip:" << ip_;
    }
    CleanUp();
    looper_->PostRunnable(
        [weak = weak_from_this(), attempt] {
          if (auto self = weak.lock()) self->Reconnect(attempt);
        },
        ToPostDelay(properties_->retry_interval_ms));
    return true;
  }
  if (!pending) {
    if (properties_->enable_trace_log) {
      uint64_t connected_ms = MsSince(connected_ns_.load());
      if (code != ConnectionErrCode::Ok) {
        HB_LOG_ERROR << connection_id_ << "Disconnect as error[" << static_cast<int>(code)
                     << "] occurred after connected " << connected_ms << " ms.";
      } else {
        HB_LOG_INFO << connection_id_ << "Disconnect after connected " << connected_ms << " ms.";
      }
    }
    return false;
  }
  if (properties_->enable_trace_log) {
    HB_LOG_INFO << connection_id_
                << " Receive the cancel event from DoCleanup() before DoReconnect()";
  }
  return true;
}

void NetConnectionClient::Reconnect(uint64_t attempt) {
  bool waiting;
  {
    std::lock_guard<std::mutex> lock(mutex());
    waiting = is_waiting_for_reconnect_ && attempt == attempt_;
  }
  if (properties_->enable_trace_log) {
    HB_LOG_INFO << "connection_id = " << connection_id_
                << ",is_waiting_for_reconnect_ = " << (waiting ? 1 : 0);
  }
  if (!waiting) return;
  CleanUp();
  uint64_t next;
  {
    // A Disconnect meanwhile cancels the retry for good.
    std::lock_guard<std::mutex> lock(mutex());
    if (!is_waiting_for_reconnect_ || attempt != attempt_) return;
    if (!StartAttemptLocked(&next)) return;
  }
  looper_->RunOrPost([weak = weak_from_this(), next] {
    if (auto self = weak.lock()) self->StartResolution(next);
  });
}

void NetConnectionClient::CleanUp() {
  if (dns_request_) {
    if (auto resolver = Resolver()) resolver->Cancel(dns_request_);
    dns_request_.reset();
    if (properties_->enable_trace_log) {
      HB_LOG_INFO << connection_id_ << "cancel dns request";
    }
  }
  relay_.reset();
  if (std::shared_ptr<NetConnection> net = net_connection_.Take()) net->Disconnect();
}

// Runs before any later attempt's first step: what it finds belongs to the
// closed attempt (a transport stored while Disconnect ran included).
void NetConnectionClient::CleanUpAfterDisconnect(uint64_t closed) {
  RemoveConnectTimer();
  CleanUp();
}

// ---- Relay ----

void AttemptRelay::OnConnected() {
  if (auto client = client_.lock()) client->OnNetConnected(attempt_);
}
void AttemptRelay::OnTlsHandshaked() {
  if (auto client = client_.lock()) client->OnNetTlsHandshaked(attempt_);
}
void AttemptRelay::OnSocks5Handshaked() {
  if (auto client = client_.lock()) client->OnNetSocks5Handshaked(attempt_);
}
void AttemptRelay::OnDataSent(unsigned long long size) {
  if (auto client = client_.lock()) client->OnNetDataSent(attempt_, size);
}
void AttemptRelay::OnDataReceived(uint8_t* data, unsigned long long len) {
  if (auto client = client_.lock()) client->OnNetDataReceived(attempt_, data, len);
}
void AttemptRelay::OnDisconnected(ConnectionErrCode code, int detail) {
  if (auto client = client_.lock()) client->OnNetDisconnected(attempt_, code, detail);
}

}  // namespace base::net
