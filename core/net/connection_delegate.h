#ifndef CORE_NET_CONNECTION_DELEGATE_H_
#define CORE_NET_CONNECTION_DELEGATE_H_

// What a client connection tells its user. Implemented by the user and held
// by the connection as a plain, non-owning pointer.
//
// Thread safety: every callback runs on the connection's looper thread with
// the connection's delegate lock held. The lock is recursive, so a callback
// may call back into the connection (Send, Disconnect, ClearDelegate).

#include <string>

#include "common/include/base_export.h"
#include "core/net/connection_err_code.h"

namespace base::net {

class Connection;

class HB_EXPORT ConnectionDelegate {
 public:
  ConnectionDelegate() = default;
  ConnectionDelegate(const ConnectionDelegate&) = default;
  ConnectionDelegate& operator=(const ConnectionDelegate&) = default;
  virtual ~ConnectionDelegate() {}

  // The socket (or, through a proxy, the tunnel) is up.
  virtual void OnConnected(Connection* connection) = 0;
  // The transport finished writing `size` bytes (TLS records count with
  // their encrypted size).
  virtual void OnDataSent(Connection* connection, unsigned long long size) = 0;
  virtual void OnTlsHandshakeDone(Connection* connection) = 0;
  // Received application bytes (decrypted under TLS), valid only during the
  // call.
  virtual void OnDataReceived(Connection* connection, unsigned char* data,
                              unsigned long long len) = 0;
  // A disconnection the user did not ask for.
  virtual void OnDisconnected(Connection* connection, ConnectionErrCode code) = 0;
  // A failure worth recording against host and address, with its detail
  // code.
  virtual void OnBadConnectionHint(const std::string& host, const std::string& ip,
                                   ConnectionErrCode code, int detail) {
    (void)host, (void)ip, (void)code, (void)detail;
  }
  // The resolution time and the address chosen.
  virtual void OnDnsResolved(unsigned long long cost_ms, const std::string& ip) {
    (void)cost_ms, (void)ip;
  }
  // Called by nothing in the library; the name is spelled so.
  virtual void OnConnectivityCheckd(bool ok, const std::string& detail) { (void)ok, (void)detail; }
};

}  // namespace base::net

#endif  // CORE_NET_CONNECTION_DELEGATE_H_
