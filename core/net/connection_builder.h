#ifndef CORE_NET_CONNECTION_BUILDER_H_
#define CORE_NET_CONNECTION_BUILDER_H_

// Makes the socket-level transport (a NetConnection) of each connection
// attempt. The library's own builder is the default one; a user may put
// another in NetConnectionProperties::connection_builder.
//
// Thread safety: CreateConnection is called on the connection's looper
// thread; a builder shared by several connections must allow that from
// several threads.

#include <memory>

#include "common/include/base_export.h"
#include "common/include/support_weak_shared_from_this.h"
#include "core/net/net_connection.h"
#include "core/net/net_connection_properties.h"

namespace base::net {

class HB_EXPORT ConnectionBuilder : public base::support_weak_shared_from_this<ConnectionBuilder> {
 public:
  ConnectionBuilder() = default;
  // A copy starts with an empty self-reference.
  ConnectionBuilder(const ConnectionBuilder&) = default;
  virtual ~ConnectionBuilder() {}

  // A new transport for these settings, reporting to `delegate`; empty when
  // the settings ask for a transport the builder cannot make.
  virtual std::shared_ptr<NetConnection> CreateConnection(
      std::shared_ptr<NetConnectionProperties> properties,
      std::weak_ptr<NetConnection::Delegate> delegate) = 0;
};

}  // namespace base::net

#endif  // CORE_NET_CONNECTION_BUILDER_H_
