#include <mutex>

#include "common/include/spin_locked_shared_ptr.h"
#include "common/log/logging.h"
#include "core/net/connection_factory.h"
#include "core/net/net_connection_client.h"
#include "core/net/tcp_net_connection_impl.h"
#include "core/net/tls_tcp_connection_impl.h"
#include "core/threading/looper_thread.h"

namespace base::net {

std::shared_ptr<Connection> CreateConnection(ConnectionType type, ConnectionDelegate* delegate,
                                             std::shared_ptr<NetConnectionProperties> properties,
                                             std::shared_ptr<base::threading::Looper> looper) {
  return std::make_shared<NetConnectionClient>(type, delegate, std::move(properties),
                                               std::move(looper));
}

std::shared_ptr<Connection> CreateTlsTcpConnection(
    ConnectionDelegate* delegate, std::shared_ptr<NetConnectionProperties> properties,
    std::shared_ptr<base::threading::Looper> looper) {
  return CreateConnection(ConnectionType::TlsTcp, delegate, std::move(properties),
                          std::move(looper));
}

std::shared_ptr<Connection> CreateTlsTcpConnection(
    ConnectionDelegate* delegate, std::shared_ptr<NetConnectionProperties> properties) {
  return CreateTlsTcpConnection(delegate, std::move(properties),
                                base::threading::LooperThread::CurrentLooper());
}

std::shared_ptr<NetConnection> DefaultConnectionBuilder::CreateConnection(
    std::shared_ptr<NetConnectionProperties> properties,
    std::weak_ptr<NetConnection::Delegate> delegate) {
  switch (properties->type) {
    case ConnectionType::Tcp:
      properties->auto_tls_handshake = false;
      return std::make_shared<TcpNetConnectionImpl>(std::move(properties), std::move(delegate));
    case ConnectionType::TlsTcp:
      return std::make_shared<TlsTcpConnectionImpl>(std::move(properties), std::move(delegate));
    default:
      HB_LOG_FAULT << "conn type:" << static_cast<int>(properties->type) << " is invalid";
      return nullptr;
  }
}

std::shared_ptr<ConnectionBuilder> GetDefaultConnectionBuilder() {
  static auto* slot = new base::SpinLockedSharedPtr<ConnectionBuilder>();
  static std::mutex creation;
  if (std::shared_ptr<ConnectionBuilder> builder = slot->Load()) return builder;
  std::lock_guard<std::mutex> lock(creation);
  std::shared_ptr<ConnectionBuilder> builder = slot->Load();
  if (!builder) {
    builder = std::make_shared<DefaultConnectionBuilder>();
    slot->Store(builder);
  }
  return builder;
}

}  // namespace base::net
