#ifndef CORE_NET_CONNECTION_TYPES_H_
#define CORE_NET_CONNECTION_TYPES_H_

// The transport a connection is built on, and the states of a connection.

#include <cstdint>

namespace base::net {

// 0 in the settings means "no type set": the connection client fills in its
// own. The default builder refuses every other value.
enum class ConnectionType : int32_t {
  Tcp = 1,     // plain TCP
  TlsTcp = 3,  // TCP with a TLS client that can be started
};

// Held in a base::StateHolder<ConnectionState, std::mutex>.
enum class ConnectionState : int32_t {
  Idle = 0,               // initial; after Disconnect and every disconnection
  Connecting = 1,         // from Connect through resolution until the socket is up
  Connected = 2,          // socket (or proxy tunnel) up; sending allowed
  TlsHandshaking = 3,     // sending refused, received bytes dropped
  TlsConnected = 4,       // TLS up; sending allowed
  Socks5Handshaking = 5,  // socket to the proxy up, tunnel being set up
};

}  // namespace base::net

#endif  // CORE_NET_CONNECTION_TYPES_H_
