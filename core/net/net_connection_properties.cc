#include "core/net/net_connection_properties.h"

#include <utility>

namespace base::net {

NetConnectionProperties::NetConnectionProperties() = default;
NetConnectionProperties::NetConnectionProperties(const NetConnectionProperties& other) = default;
NetConnectionProperties::NetConnectionProperties(NetConnectionProperties&& other) noexcept =
    default;
NetConnectionProperties& NetConnectionProperties::operator=(const NetConnectionProperties& other) =
    default;
NetConnectionProperties& NetConnectionProperties::operator=(
    NetConnectionProperties&& other) noexcept = default;
NetConnectionProperties::~NetConnectionProperties() = default;

}  // namespace base::net
