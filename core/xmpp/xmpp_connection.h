#ifndef CORE_XMPP_XMPP_CONNECTION_H_
#define CORE_XMPP_XMPP_CONNECTION_H_

// The XMPP client's transport: one network connection of the networking
// layer, opened with TLS held back until the login asks for it (STARTTLS),
// whose callbacks reach the channel's DataHandler with XMPP error codes.
//
// Thread safety: looper-bound. Connect belongs on a looper thread; every
// call and every handler callback happen on that thread.

#include <cstdint>
#include <string>

#include "core/net/connection.h"
#include "core/net/connection_err_code.h"
#include "core/xmpp/xmpp_err_code.h"

namespace base::xmpp {

class XmppConnection {
 public:
  class DataHandler {
   public:
    virtual ~DataHandler() = default;
    virtual void HandleReceivedData(XmppConnection* connection, std::string& data) = 0;
    virtual void OnConnected(XmppConnection* connection,
                             const base::net::Connection::Statistics& statistics) = 0;
    virtual void OnDisconnected(XmppConnection* connection, XmppErrCode code) = 0;
    virtual void OnTlsHandshakeDone() = 0;
    virtual void OnBadConnectionHint(const std::string& host, const std::string& ip,
                                     base::net::ConnectionErrCode code, int detail) = 0;
    virtual void OnDnsResolved(uint64_t cost, const std::string& ip) = 0;
  };

  virtual ~XmppConnection() = default;
  // 0, or 201 when the network connection refused to start.
  virtual int32_t Connect() = 0;
  // False when there is no connection, or it cannot start TLS.
  virtual bool StartTls() = 0;
  // Detaches and drops the network connection; nothing is reported after.
  virtual void Close() = 0;
  virtual bool Send(const std::string& data) = 0;
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_CONNECTION_H_
