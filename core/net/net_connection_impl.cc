#include "core/net/net_connection_impl.h"

#include <chrono>

#include "common/log/logging.h"

namespace base::net {
namespace {

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

NetConnectionImpl::NetConnectionImpl(std::shared_ptr<NetConnectionProperties> properties,
                                     std::weak_ptr<NetConnection::Delegate> delegate)
    : properties_(std::move(properties)), delegate_(std::move(delegate)) {
  if (IsEnableTraceLog()) {
    HB_LOG_INFO << connection_id_ << "created for host:" << properties_->host
                << ", port:" << properties_->port << ".";
  }
}

NetConnectionImpl::NetConnectionImpl(const NetConnectionImpl& other)
    : NetConnection(other),
      base::support_weak_shared_from_this<NetConnectionImpl>(other),
      ip_(other.ip_),
      properties_(other.properties_),
      connection_id_(other.connection_id_),
      tls_start_time_ns_(other.tls_start_time_ns_),
      delegate_(other.delegate_) {}

NetConnectionImpl& NetConnectionImpl::operator=(const NetConnectionImpl& other) {
  if (this == &other) return *this;
  ip_ = other.ip_;
  properties_ = other.properties_;
  connection_id_ = other.connection_id_;
  tls_start_time_ns_ = other.tls_start_time_ns_;
  delegate_ = other.delegate_;
  return *this;
}

NetConnectionImpl::~NetConnectionImpl() = default;

void NetConnectionImpl::Connect(const std::string& ip, void* address) {
  ip_ = ip;
  DoConnect(address);
}

void NetConnectionImpl::Send(std::shared_ptr<std::vector<uint8_t>> data) {
  DoSend(std::move(data));
}

void NetConnectionImpl::Disconnect() { DoDisconnect(); }

void NetConnectionImpl::SetConnectionId(const std::string& id) { connection_id_ = id; }

void NetConnectionImpl::TlsHandshake() {
  if (IsEnableTraceLog()) {
    HB_LOG_INFO << connection_id_ << "Start handshake ...";
  }
  tls_start_time_ns_ = SteadyNowNs();
  DoTlsHandshake();
}

void NetConnectionImpl::Socks5Handshake() { DoSocks5Handshake(); }

void NetConnectionImpl::DoTlsHandshake() { HB_LOG_FAULT << "Current connection Unsupport Tls!!!"; }

void NetConnectionImpl::DoSocks5Handshake() {
  HB_LOG_FAULT << "Current connection Unsupport Socks5!!!";
}

bool NetConnectionImpl::HandleDnsResolved(const std::string& ip, void* address) { return true; }

bool NetConnectionImpl::IsEnableTraceLog() const {
  return properties_ != nullptr && properties_->enable_trace_log;
}

void NetConnectionImpl::OnConnected() {
  if (auto delegate = delegate_.lock()) delegate->OnConnected();
}

void NetConnectionImpl::OnTlsHandshaked() {
  if (IsEnableTraceLog()) {
    int64_t elapsed_ns = SteadyNowNs() - tls_start_time_ns_;
    HB_LOG_INFO << connection_id_ << "Handshake success and cost "
                << (elapsed_ns > 0 ? elapsed_ns / 1000000 : 0) << " ms.";
  }
  if (auto delegate = delegate_.lock()) delegate->OnTlsHandshaked();
}

void NetConnectionImpl::OnSocks5Handshaked() {
  if (auto delegate = delegate_.lock()) delegate->OnSocks5Handshaked();
}

void NetConnectionImpl::OnDataSent(unsigned long long size) {
  if (auto delegate = delegate_.lock()) delegate->OnDataSent(size);
}

void NetConnectionImpl::OnDataReceived(uint8_t* data, unsigned long long len) {
  if (auto delegate = delegate_.lock()) delegate->OnDataReceived(data, len);
}

void NetConnectionImpl::OnDisconnected(ConnectionErrCode code, int detail) {
  if (auto delegate = delegate_.lock()) delegate->OnDisconnected(code, detail);
}

}  // namespace base::net
