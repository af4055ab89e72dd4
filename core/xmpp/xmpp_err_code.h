#ifndef CORE_XMPP_XMPP_ERR_CODE_H_
#define CORE_XMPP_XMPP_ERR_CODE_H_

// The XMPP client's error codes and channel state. Codes fall in ranges:
// 1 the host's Disconnect; 100-125 and 999 stream level; 200-207 transport,
// heartbeat and login time-out; 249 send; 251-259 compression; 300-399 TLS,
// SASL (301 no usable mechanism), binding (340-349) and session (350-359).

#include <cstdint>

namespace base::xmpp {

enum XmppErrCode : int32_t {
  kXmppOk = 0,
  kXmppHostDisconnect = 1,
  kXmppStreamVersionUnsupported = 100,
  kXmppStreamInvalidXml = 113,
  kXmppStreamUndefinedError = 999,
  kXmppTransportFailed = 200,
  kXmppConnectRefused = 201,
  kXmppHeartbeatBroken = 203,
  kXmppConnectTimeout = 204,
  kXmppDnsTimeout = 205,
  kXmppLoginTimeout = 206,
  kXmppTransport204 = 207,
  kXmppSendFailed = 249,
  kXmppCompressionFailed = 253,
  kXmppTlsFailed = 300,
  kXmppNoUsableMechanism = 301,
};

enum class XmppState : int32_t {
  Disconnected = -1,
  Connecting = 0,
  Connected = 1,
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_ERR_CODE_H_
