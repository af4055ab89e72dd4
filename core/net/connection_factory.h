#ifndef CORE_NET_CONNECTION_FACTORY_H_
#define CORE_NET_CONNECTION_FACTORY_H_

// Factories of client connections and the library's transport builder.
//
//   auto properties = std::make_shared<base::net::NetConnectionProperties>();
//   properties->host = "example.com";
//   properties->port = 443;
//   auto connection = base::net::CreateTlsTcpConnection(&delegate, properties, looper);
//   connection->Connect();  // OnConnected, then OnTlsHandshakeDone
//
// The connection resolves its host (or the proxy's), connects within
// connect_timeout_ms, retries resolution and connect failures up to
// max_retry_times in its life, retry_interval_ms apart, tunnels through the
// process-wide proxy when it is enabled and, with auto_tls_handshake, starts
// TLS as soon as the socket or tunnel is up; Send answers false until then.
//
// Thread safety: the factories may be called from any thread. Every
// operation of a connection may be called from any thread; its callbacks
// arrive on its looper's thread under its delegate lock, so a callback may
// call back into it. ClearDelegate and Disconnect from another thread wait
// for a running callback (a callback that waits for that thread
// deadlocks); once they have returned, no callback starts, and a Disconnect
// that answered true is followed by no callback of that attempt. The host
// leaves the properties alone while the connection is active. Disconnect
// leaves max_retry_times at 0 in the properties, for later connections that
// share them too.

#include <memory>

#include "common/include/base_export.h"
#include "core/net/connection.h"
#include "core/net/connection_builder.h"
#include "core/net/connection_types.h"
#include "core/net/net_connection_properties.h"
#include "core/threading/looper.h"

namespace base::net {

// The looper must be a looper thread's looper (not the main looper, not
// "empty"). A type of 0 in the properties becomes `type`.
HB_EXPORT std::shared_ptr<Connection> CreateConnection(
    ConnectionType type, ConnectionDelegate* delegate,
    std::shared_ptr<NetConnectionProperties> properties,
    std::shared_ptr<base::threading::Looper> looper);
HB_EXPORT std::shared_ptr<Connection> CreateTlsTcpConnection(
    ConnectionDelegate* delegate, std::shared_ptr<NetConnectionProperties> properties,
    std::shared_ptr<base::threading::Looper> looper);
// On the calling thread's looper.
HB_EXPORT std::shared_ptr<Connection> CreateTlsTcpConnection(
    ConnectionDelegate* delegate, std::shared_ptr<NetConnectionProperties> properties);

// Tcp: a plain TCP transport (and auto_tls_handshake cleared in the
// properties); TlsTcp: TCP with TLS that can be started; any other type:
// empty, after a level-1 line.
class HB_EXPORT DefaultConnectionBuilder : public ConnectionBuilder {
 public:
  DefaultConnectionBuilder() = default;
  DefaultConnectionBuilder(const DefaultConnectionBuilder&) = default;
  std::shared_ptr<NetConnection> CreateConnection(
      std::shared_ptr<NetConnectionProperties> properties,
      std::weak_ptr<NetConnection::Delegate> delegate) override;
};

// The process-wide DefaultConnectionBuilder, made on first use, never freed.
HB_EXPORT std::shared_ptr<ConnectionBuilder> GetDefaultConnectionBuilder();

}  // namespace base::net

#endif  // CORE_NET_CONNECTION_FACTORY_H_
