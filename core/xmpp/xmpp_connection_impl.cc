#include "core/xmpp/xmpp_connection_impl.h"

#include "common/log/logging.h"
#include "common/utils/time_util.h"
#include "core/net/connection_factory.h"
#include "core/threading/looper_thread.h"

namespace base::xmpp {
namespace {

constexpr uint64_t kLateSendWarningMs = 10000;
// Types above the last one the factory knows are handed to it as that one;
// the settings keep the given value.
constexpr int32_t kLastFactoryType = 5;

}  // namespace

XmppConnectionImpl::XmppConnectionImpl(
    const std::string& host, int32_t port, DataHandler* handler,
    std::shared_ptr<base::net::DnsResolver> dns_resolver, int32_t connection_type,
    std::shared_ptr<base::net::ConnectionBuilder> connection_builder, NetConnectionFactory factory)
    : port_(port),
      host_(host),
      connection_type_(connection_type),
      handler_(handler),
      dns_resolver_(std::move(dns_resolver)),
      connection_builder_(std::move(connection_builder)),
      factory_(factory ? std::move(factory) : NetConnectionFactory(&base::net::CreateConnection)) {}

XmppConnectionImpl::~XmppConnectionImpl() {
  handler_ = nullptr;
  connection_builder_.reset();
  dns_resolver_.reset();
  ReleaseConnection();
}

int32_t XmppConnectionImpl::Connect() {
  auto looper = base::threading::LooperThread::CurrentLooper();
  if (!looper) {
    HB_LOG_FAULT << "Connect needs a looper thread";
    return kXmppConnectRefused;
  }
  auto properties = std::make_shared<base::net::NetConnectionProperties>();
  properties->host = host_;
  properties->port = port_;
  properties->auto_tls_handshake = false;  // TLS comes when the login asks for it
  properties->dns_resolver = dns_resolver_;
  properties->connection_builder = connection_builder_;
  properties->type = static_cast<base::net::ConnectionType>(connection_type_);
  auto factory_type = static_cast<base::net::ConnectionType>(
      connection_type_ > kLastFactoryType ? kLastFactoryType : connection_type_);

  ReleaseConnection();
  connection_ = factory_(factory_type, this, std::move(properties), std::move(looper));
  if (!connection_ || !connection_->Connect()) return kXmppConnectRefused;
  return 0;
}

bool XmppConnectionImpl::StartTls() {
  // A plain connection has no TLS client: it would drop all that follows.
  if (connection_type_ == static_cast<int32_t>(base::net::ConnectionType::Tcp)) return false;
  return connection_ && connection_->TlsHandshake();
}

void XmppConnectionImpl::Close() { ReleaseConnection(); }

// Another holder (a task queued on the looper) may keep the connection a
// little longer, so it is detached before it is let go.
void XmppConnectionImpl::ReleaseConnection() {
  std::shared_ptr<base::net::Connection> connection = std::move(connection_);
  connection_.reset();
  if (!connection) return;
  connection->ClearDelegate();
  connection->Disconnect();
}

bool XmppConnectionImpl::Send(const std::string& data) {
  last_to_send_timestamp_ = util::time::GetTimestampMsec();
  total_to_send_bytes_ += data.size();
  return connection_ && connection_->Send(data);
}

bool XmppConnectionImpl::IsCurrent(base::net::Connection* connection) const {
  return handler_ != nullptr && connection_ && connection == connection_.get();
}

void XmppConnectionImpl::OnConnected(base::net::Connection* connection) {
  if (!IsCurrent(connection)) return;
  handler_->OnConnected(this, connection->GetStatistics());
}

void XmppConnectionImpl::OnDataSent(base::net::Connection* connection, unsigned long long size) {
  uint64_t now = util::time::GetTimestampMsec();
  total_sent_bytes_ += size;
  if (now > last_to_send_timestamp_ && now - last_to_send_timestamp_ > kLateSendWarningMs) {
    HB_LOG_WARNING << "now:" << now << " last_to_send_timestamp:" << last_to_send_timestamp_
                   << " timeout:" << (now - last_to_send_timestamp_)
                   << " total_to_send_bytes:" << total_to_send_bytes_
                   << " total_sent_bytes:" << total_sent_bytes_;
  }
}

void XmppConnectionImpl::OnTlsHandshakeDone(base::net::Connection* connection) {
  if (!IsCurrent(connection)) return;
  handler_->OnTlsHandshakeDone();
}

void XmppConnectionImpl::OnDataReceived(base::net::Connection* connection, unsigned char* data,
                                        unsigned long long len) {
  if (!IsCurrent(connection)) return;
  std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
  handler_->HandleReceivedData(this, text);
}

void XmppConnectionImpl::OnDisconnected(base::net::Connection* connection,
                                        base::net::ConnectionErrCode code) {
  if (!IsCurrent(connection)) return;
  handler_->OnDisconnected(this, TranslateErrorCode(code));
}

void XmppConnectionImpl::OnBadConnectionHint(const std::string& host, const std::string& ip,
                                             base::net::ConnectionErrCode code, int detail) {
  if (handler_ && connection_) handler_->OnBadConnectionHint(host, ip, code, detail);
}

void XmppConnectionImpl::OnDnsResolved(unsigned long long cost_ms, const std::string& ip) {
  if (handler_ && connection_) handler_->OnDnsResolved(cost_ms, ip);
}

XmppErrCode XmppConnectionImpl::TranslateErrorCode(base::net::ConnectionErrCode code) {
  switch (static_cast<int32_t>(code)) {
    case -204:
      return kXmppTransport204;
    case static_cast<int32_t>(base::net::ConnectionErrCode::ConnectTimeout):
      return kXmppConnectTimeout;
    case static_cast<int32_t>(base::net::ConnectionErrCode::DnsTimeout):
      return kXmppDnsTimeout;
    default:
      return kXmppTransportFailed;
  }
}

}  // namespace base::xmpp
