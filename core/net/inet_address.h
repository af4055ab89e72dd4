#ifndef CORE_NET_INET_ADDRESS_H_
#define CORE_NET_INET_ADDRESS_H_

// One resolved address with the data that decide how long it may be used.
//
// Times are milliseconds of the system clock since 1970-01-01 UTC
// (util::time::GetTimestampMsec). When `expirable`, the cached resolver
// treats the address as expired once now > update_time + ttl; otherwise it
// never expires and is only refreshed in the background. Nothing in the
// library sets `expirable`: only the host does, through the address cache.
//
// Thread safety: a plain value.

#include <cstdint>
#include <string>

#include "common/include/base_export.h"

namespace base::net {

inline constexpr uint64_t kDefaultAddressTtlMs = 86400000;  // one day

struct HB_EXPORT InetAddress {
  // Empty ip, not expirable, ttl one day, updated now.
  InetAddress();
  InetAddress(const InetAddress& other);
  InetAddress& operator=(const InetAddress& other);
  // Takes the four fields; the source becomes a fresh default address
  // (updated at the moment of the move).
  InetAddress(InetAddress&& other) noexcept;
  ~InetAddress();

  // Compares ip only.
  bool operator==(const InetAddress& other) const;

  std::string ip;
  bool expirable = false;
  uint64_t ttl = kDefaultAddressTtlMs;
  uint64_t update_time;
};

// The address handed out for a host without addresses: empty ip, ttl one
// day, updated when the library was loaded.
HB_EXPORT const InetAddress& DefaultInetAddress();

}  // namespace base::net

#endif  // CORE_NET_INET_ADDRESS_H_
