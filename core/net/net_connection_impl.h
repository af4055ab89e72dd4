#ifndef CORE_NET_NET_CONNECTION_IMPL_H_
#define CORE_NET_NET_CONNECTION_IMPL_H_

// The common base of the socket-level transports: the settings, the owning
// client's connection id and the notifiers that hand events to the weakly
// held delegate (each does nothing once the delegate is gone).
//
// Internal (not exported). Looper-bound: every call on the looper thread
// whose event loop carries the transport.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/include/support_weak_shared_from_this.h"
#include "core/net/net_connection.h"
#include "core/net/net_connection_properties.h"

namespace base::net {

class NetConnectionImpl : public NetConnection,
                          public base::support_weak_shared_from_this<NetConnectionImpl> {
 public:
  NetConnectionImpl(std::shared_ptr<NetConnectionProperties> properties,
                    std::weak_ptr<NetConnection::Delegate> delegate);
  NetConnectionImpl(const NetConnectionImpl& other);
  NetConnectionImpl& operator=(const NetConnectionImpl& other);
  ~NetConnectionImpl() override;

  void Connect(const std::string& ip, void* address) override;
  void Send(std::shared_ptr<std::vector<uint8_t>> data) override;
  void Disconnect() override;
  void SetConnectionId(const std::string& id) override;
  void TlsHandshake() override;
  void Socks5Handshake() override;

  virtual void DoConnect(void* address) = 0;
  virtual void DoDisconnect() = 0;
  virtual void DoTlsHandshake();
  virtual void DoSocks5Handshake();
  virtual void DoSend(std::shared_ptr<std::vector<uint8_t>> data) = 0;
  // Nothing in the library calls it.
  virtual bool HandleDnsResolved(const std::string& ip, void* address);

  const std::string& ip() const { return ip_; }
  const std::string& connection_id() const { return connection_id_; }
  const std::shared_ptr<NetConnectionProperties>& properties() const { return properties_; }

 protected:
  void OnConnected();
  void OnTlsHandshaked();
  void OnSocks5Handshaked();
  void OnDataSent(unsigned long long size);
  void OnDataReceived(uint8_t* data, unsigned long long len);
  void OnDisconnected(ConnectionErrCode code, int detail);
  // Informational (level 6) lines are written only when this is true.
  bool IsEnableTraceLog() const;

 private:
  std::string ip_;
  std::shared_ptr<NetConnectionProperties> properties_;
  std::string connection_id_;
  int64_t tls_start_time_ns_ = 0;
  std::weak_ptr<NetConnection::Delegate> delegate_;
};

}  // namespace base::net

#endif  // CORE_NET_NET_CONNECTION_IMPL_H_
