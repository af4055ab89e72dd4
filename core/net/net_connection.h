#ifndef CORE_NET_NET_CONNECTION_H_
#define CORE_NET_NET_CONNECTION_H_

// The socket-level transport of one connection attempt, as a
// ConnectionBuilder makes it for the connection client: created after
// resolution, connected once, dropped when the attempt ends. It runs on one
// looper thread with an event loop; the thread that calls Connect must be
// such a thread, and every Delegate callback arrives on it.
//
// Thread safety: the connection's looper thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/include/base_export.h"
#include "common/include/support_weak_shared_from_this.h"
#include "core/net/connection_err_code.h"

namespace base::net {

class HB_EXPORT NetConnection {
 public:
  // Implemented by the connection client; held weakly by the transport.
  class HB_EXPORT Delegate : public base::support_weak_shared_from_this<Delegate> {
   public:
    Delegate() = default;
    Delegate(const Delegate&) = default;
    virtual ~Delegate() {}

    virtual void OnConnected() = 0;
    virtual void OnTlsHandshaked() = 0;
    virtual void OnSocks5Handshaked() = 0;
    virtual void OnDataSent(unsigned long long size) = 0;
    virtual void OnDataReceived(uint8_t* data, unsigned long long len) = 0;
    virtual void OnDisconnected(ConnectionErrCode code, int detail) = 0;
  };

  NetConnection() = default;
  NetConnection(const NetConnection&) = default;

  // Connects to `address`, a socket address (IPv4 or IPv6, port included)
  // whose text form is `ip`.
  virtual void Connect(const std::string& ip, void* address) = 0;
  virtual void Send(std::shared_ptr<std::vector<uint8_t>> data) = 0;
  // Closes without error.
  virtual void Disconnect() = 0;
  // The owning client's id, put in front of log lines.
  virtual void SetConnectionId(const std::string& id) = 0;
  virtual void TlsHandshake() = 0;
  virtual void Socks5Handshake() = 0;
  virtual ~NetConnection() {}
  // Closes the socket and makes the object usable again.
  virtual void Reset() = 0;
};

}  // namespace base::net

#endif  // CORE_NET_NET_CONNECTION_H_
