#ifndef CORE_NET_CONNECTION_ERR_CODE_H_
#define CORE_NET_CONNECTION_ERR_CODE_H_

// What ended a connection or a name lookup, and the detail code of the
// libuv error behind it.
//
// Ranges: -101 to -128 are resolution failures, -201 to -298 connect
// failures, and -101 to -498 are reported as bad-connection hints.
//
// Detail codes (int): -1 to -80 name the libuv error (TranslateUVDetailErr),
// -999 means no libuv error or one the table lacks, 0 none.

#include <cstdint>

#include "common/include/base_export.h"

namespace base::net {

enum class ConnectionErrCode : int32_t {
  Ok = 0,  // end of stream, or closed locally
  DnsAddressInvalid = -101,
  DnsCanceled = -102,
  DnsTimeout = -103,
  DnsFailed = -118,
  ConnectCanceled = -202,
  ConnectTimeout = -203,
  ConnectFailed = -298,
  TlsFailed = -301,
  ReadCanceled = -401,
  ReadTimeout = -402,
  ReadFailed = -403,
  WriteTimeout = -451,
  WriteCanceled = -452,
  WriteFailed = -453,
  ProxyFailed = -501,
};

// The detail code with no libuv error behind it.
inline constexpr int kNoUvDetail = -999;

// The detail code of a libuv error code (UV_ECONNREFUSED gives -26, UV_EOF
// -72). Any other value, 0 included, logs at level 1 and answers -999. Any
// thread.
HB_EXPORT int TranslateUVDetailErr(int uv_error);

}  // namespace base::net

#endif  // CORE_NET_CONNECTION_ERR_CODE_H_
