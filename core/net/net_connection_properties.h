#ifndef CORE_NET_NET_CONNECTION_PROPERTIES_H_
#define CORE_NET_NET_CONNECTION_PROPERTIES_H_

// The settings of one client connection, shared (through std::shared_ptr)
// by the user, the connection client and the transport, which read them at
// fixed moments of an attempt.
//
// Thread safety: a plain structure. The user fills it before handing it to
// a connection; afterwards only the connection's looper writes it
// (use_proxy, dns_resolver, type, max_retry_times).

#include <cstdint>
#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "core/net/connection_types.h"

namespace base::net {

class ConnectionBuilder;
class DnsResolver;

struct HB_EXPORT NetConnectionProperties {
  NetConnectionProperties();
  // Copies every field; resolver and builder are shared.
  NetConnectionProperties(const NetConnectionProperties& other);
  // Moves the host, copies the scalars, takes resolver and builder (the
  // source's become empty).
  NetConnectionProperties(NetConnectionProperties&& other) noexcept;
  NetConnectionProperties& operator=(const NetConnectionProperties& other);
  NetConnectionProperties& operator=(NetConnectionProperties&& other) noexcept;
  ~NetConnectionProperties();

  std::string host;  // host name or IPv4/IPv6 literal
  int port = 80;
  // Start TLS as soon as the connection (or the proxy tunnel) is up; the
  // default builder clears it for ConnectionType::Tcp.
  bool auto_tls_handshake = true;
  ConnectionType type = static_cast<ConnectionType>(0);  // 0: not set
  uint64_t dns_timeout_ms = 8000;
  uint64_t connect_timeout_ms = 5000;  // from the resolved address to the socket up
  int max_retry_times = 3;             // compared as unsigned; Disconnect sets 0
  uint64_t retry_interval_ms = 1000;
  bool enable_trace_log = true;
  // Set from the process-wide proxy setting at every start of resolution.
  bool use_proxy = false;
  // Empty: the process-wide resolver, which the client then stores here.
  std::shared_ptr<DnsResolver> dns_resolver;
  // Empty: the library's default builder.
  std::shared_ptr<ConnectionBuilder> connection_builder;
};

}  // namespace base::net

#endif  // CORE_NET_NET_CONNECTION_PROPERTIES_H_
