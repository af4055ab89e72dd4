#ifndef CORE_XMPP_XMPP_CONNECTION_IMPL_H_
#define CORE_XMPP_XMPP_CONNECTION_IMPL_H_

// The transport over base::net::Connection. Looper-bound, as XmppConnection:
// the network connection is created for the looper of the thread that calls
// Connect, and its callbacks arrive there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/net/connection.h"
#include "core/net/connection_delegate.h"
#include "core/net/net_connection_properties.h"
#include "core/threading/looper.h"
#include "core/xmpp/xmpp_connection.h"

namespace base::net {
class ConnectionBuilder;
class DnsResolver;
}  // namespace base::net

namespace base::xmpp {

// Makes the network connection: (type, delegate, properties, looper).
using NetConnectionFactory = std::function<std::shared_ptr<base::net::Connection>(
    base::net::ConnectionType, base::net::ConnectionDelegate*,
    std::shared_ptr<base::net::NetConnectionProperties>, std::shared_ptr<base::threading::Looper>)>;

class XmppConnectionImpl final : public XmppConnection, public base::net::ConnectionDelegate {
 public:
  // `handler` is not owned and must outlive the transport. An empty resolver
  // or builder means the networking defaults; an empty factory the library's.
  XmppConnectionImpl(const std::string& host, int32_t port, DataHandler* handler,
                     std::shared_ptr<base::net::DnsResolver> dns_resolver, int32_t connection_type,
                     std::shared_ptr<base::net::ConnectionBuilder> connection_builder,
                     NetConnectionFactory factory = {});
  ~XmppConnectionImpl() override;

  int32_t Connect() override;
  bool StartTls() override;
  void Close() override;
  bool Send(const std::string& data) override;

  void OnConnected(base::net::Connection* connection) override;
  void OnDataSent(base::net::Connection* connection, unsigned long long size) override;
  void OnTlsHandshakeDone(base::net::Connection* connection) override;
  void OnDataReceived(base::net::Connection* connection, unsigned char* data,
                      unsigned long long len) override;
  void OnDisconnected(base::net::Connection* connection,
                      base::net::ConnectionErrCode code) override;
  void OnBadConnectionHint(const std::string& host, const std::string& ip,
                           base::net::ConnectionErrCode code, int detail) override;
  void OnDnsResolved(unsigned long long cost_ms, const std::string& ip) override;

  static XmppErrCode TranslateErrorCode(base::net::ConnectionErrCode code);

  uint64_t total_to_send_bytes() const { return total_to_send_bytes_; }
  uint64_t total_sent_bytes() const { return total_sent_bytes_; }
  uint64_t last_to_send_timestamp() const { return last_to_send_timestamp_; }

 private:
  // A report of a connection this transport no longer holds is dropped.
  bool IsCurrent(base::net::Connection* connection) const;
  void ReleaseConnection();

  int32_t port_;
  std::string host_;
  int32_t connection_type_;
  DataHandler* handler_;
  std::shared_ptr<base::net::Connection> connection_;
  std::shared_ptr<base::net::DnsResolver> dns_resolver_;
  uint64_t last_to_send_timestamp_ = 0;
  uint64_t total_to_send_bytes_ = 0;
  uint64_t total_sent_bytes_ = 0;
  std::shared_ptr<base::net::ConnectionBuilder> connection_builder_;
  NetConnectionFactory factory_;
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_CONNECTION_IMPL_H_
