#ifndef CORE_NET_CONNECTION_H_
#define CORE_NET_CONNECTION_H_

// A client connection: resolves the host of its settings, connects over TCP
// (through a proxy tunnel when the process-wide proxy setting says so),
// optionally starts TLS, and reports to its ConnectionDelegate.
//
//   auto connection = base::net::CreateTlsTcpConnection(looper, properties);
//   connection->SetDelegate(&delegate);
//   connection->Connect();          // outcome: delegate->OnConnected, ...
//   connection->Send("hello");
//   connection->Disconnect();       // no callback afterwards
//
// A true result of Connect, TlsHandshake, Socks5Handshake and Send means only
// that the work was handed to the connection's looper.
//
// Thread safety: every operation may be called from any thread; callbacks
// arrive on the connection's looper thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/include/base_export.h"
#include "core/net/connection_delegate.h"

namespace base::net {

class HB_EXPORT Connection {
 public:
  struct HB_EXPORT Statistics {
    Statistics();
    Statistics(const Statistics& other);
    Statistics(Statistics&& other) noexcept;
    Statistics& operator=(const Statistics& other);
    Statistics& operator=(Statistics&& other) noexcept;
    ~Statistics();

    uint64_t dns_cost_time = 0;      // ms from the start of resolution to the address
    uint64_t connect_cost_time = 0;  // ms from Connect to OnConnected
    std::string host;                // the settings' host
    std::string ip;                  // the address connected to (the proxy's through one)
    int port = 0;                    // the settings' port
  };

  Connection() = default;
  Connection(const Connection&) = default;
  virtual ~Connection() {}

  // True while the state is not Idle.
  virtual bool IsActive() = 0;
  // Idle to Connecting, and start on the looper; false when not Idle.
  virtual bool Connect() = 0;
  // Close and go Idle with no further callback, and no later retry; false
  // when already Idle.
  virtual bool Disconnect() = 0;
  // Connected to TlsHandshaking, and start TLS; false in any other state.
  virtual bool TlsHandshake() = 0;
  // Start the transport's proxy handshake; always true.
  virtual bool Socks5Handshake() = 0;
  virtual bool Send(const std::string& data) = 0;
  // Copies the bytes into a new shared buffer.
  virtual bool Send(const uint8_t* data, size_t len) = 0;
  // Only in Connected or TlsConnected: queue the bytes and answer true.
  virtual bool Send(std::shared_ptr<std::vector<uint8_t>> data) = 0;
  // No callback follows once this returns.
  virtual void ClearDelegate() = 0;
  // Valid for the connection's lifetime.
  virtual const Statistics& GetStatistics() = 0;
  virtual void SetDelegate(ConnectionDelegate* delegate) = 0;
};

}  // namespace base::net

#endif  // CORE_NET_CONNECTION_H_
