#include "core/net/tls_tcp_connection_impl.h"

#include <utility>

#include "core/net/tls_client_impl.h"

namespace base::net {

TlsTcpConnectionImpl::TlsTcpConnectionImpl(std::shared_ptr<NetConnectionProperties> properties,
                                           std::weak_ptr<NetConnection::Delegate> delegate)
    : TcpNetConnectionImpl(std::move(properties), std::move(delegate)) {}

TlsTcpConnectionImpl::~TlsTcpConnectionImpl() = default;

void TlsTcpConnectionImpl::DoTlsHandshake() {
  if (tls_client_ != nullptr) return;
  // The host, not the address: through a proxy the address is the proxy's.
  tls_client_ = std::make_unique<TLSClientImpl>(&tls_host_, properties()->host);
  auto keep_alive = shared_from_this();
  tls_client_->StartHandshake();
}

void TlsTcpConnectionImpl::DoSend(std::shared_ptr<std::vector<uint8_t>> data) {
  if (tls_client_ == nullptr) {
    TcpNetConnectionImpl::DoSend(std::move(data));
    return;
  }
  if (!active()) return;
  auto keep_alive = shared_from_this();
  tls_client_->Write(std::move(data));
}

bool TlsTcpConnectionImpl::HandleDataReceived(uint8_t* data, unsigned long long len) {
  if (tls_client_ == nullptr) return TcpNetConnectionImpl::HandleDataReceived(data, len);
  if (!active()) return false;
  auto keep_alive = shared_from_this();
  tls_client_->Feed(data, static_cast<size_t>(len));
  return true;
}

void TlsTcpConnectionImpl::TlsHost::SendCipherData(std::shared_ptr<std::vector<uint8_t>> data) {
  connection_->TcpNetConnectionImpl::DoSend(std::move(data));
}

void TlsTcpConnectionImpl::TlsHost::OnHandshakeDone() {
  connection_->tls_ready_ = true;
  if (connection_->active()) connection_->OnTlsHandshaked();
}

void TlsTcpConnectionImpl::TlsHost::OnPlainData(std::shared_ptr<std::vector<uint8_t>> data) {
  if (connection_->active()) connection_->OnDataReceived(data->data(), data->size());
}

void TlsTcpConnectionImpl::TlsHost::OnFailed() {
  connection_->HandleDisconnected(ConnectionErrCode::TlsFailed, kNoUvDetail);
}

void TlsTcpConnectionImpl::TlsHost::OnPeerClosed() {
  connection_->HandleDisconnected(ConnectionErrCode::Ok, TranslateUVDetailErr(UV_EOF));
}

}  // namespace base::net
