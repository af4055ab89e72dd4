#ifndef CORE_NET_DNS_RESULT_H_
#define CORE_NET_DNS_RESULT_H_

// One lookup's outcome, handed to a request's delegate by reference;
// composite resolvers pass one object on and may change it.
//
// Thread safety: a plain value, used on the request's looper thread.

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/net/inet_address.h"

namespace base::net {

struct DnsResult {
  // In the order the resolver produced them; empty on failure.
  std::vector<InetAddress> addresses;
  // 0, or a ConnectionErrCode of the DNS range: -101 the first address is no
  // IPv4 or IPv6 address, -102 cancelled, -103 timed out, -118 any other
  // failure.
  int32_t error = 0;
  // Detail code (TranslateUVDetailErr); for -101 libuv's own code of the
  // failed parse, untranslated. 0 when none.
  int32_t detail_error = 0;
  // The first address with the request's port, or null. Owned by whoever
  // delivers the result and valid only during the delegate call: copy it to
  // keep it.
  const sockaddr* sock_addr = nullptr;

  // The first address's ip, empty without addresses.
  const std::string& FirstIp() const;
};

// -118 with detail -999: a lookup that could not start for want of a
// looper, an event loop or a resolver.
DnsResult DnsFailedWithoutDetail();

}  // namespace base::net

#endif  // CORE_NET_DNS_RESULT_H_
