#ifndef CORE_NET_INET_ADDRESS_CACHE_H_
#define CORE_NET_INET_ADDRESS_CACHE_H_

// The process-wide cache from host name to its addresses. The cached
// resolver fills it from answers, answers from it and removes addresses
// that failed to connect; the host may read, fill and clear it directly:
//
//   auto* cache = base::net::InetAddressCache::GetInstance();
//   cache->AddAddressList("example.com", answer.addresses);
//   std::unique_ptr<base::net::InetAddress> first = cache->GetAddress("example.com");
//
// Order: the list operations add from the last element to the first, and a
// new address goes to the end, so a host's list ends up in the reverse of
// the order given: a, b, c stores c, b, a (GetAddress answers c); a later
// a, b, d refreshes a and b in place and appends d: c, b, a, d.
//
// Every operation but Clear leaves a (maybe empty) list for its host.
//
// Thread safety: any thread may call any operation.

#include <memory>
#include <string>
#include <vector>

#include "common/include/base_export.h"
#include "core/net/inet_address.h"

namespace base::net {

class HB_EXPORT InetAddressCache {
 public:
  InetAddressCache() = default;
  InetAddressCache(const InetAddressCache&) = default;
  virtual ~InetAddressCache() {}

  // Replaces the host's addresses with `list` (stored in reverse).
  virtual void SetAddressList(const std::string& host, const std::vector<InetAddress>& list) = 0;
  // Adds one address with ttl 0, so the cached resolver refreshes it on
  // every hit.
  virtual void AddAddress(const std::string& host, const std::string& ip) = 0;
  // Adds or refreshes every address of `list` (from the last to the first).
  virtual void AddAddressList(const std::string& host, const std::vector<InetAddress>& list) = 0;
  virtual void RemoveAddress(const std::string& host, const std::string& ip) = 0;
  // A copy of the host's first address; without one, a copy of
  // DefaultInetAddress() (empty ip). Never empty.
  virtual std::unique_ptr<InetAddress> GetAddress(const std::string& host) = 0;
  // Forgets every host.
  virtual void Clear() = 0;

  // The process-wide cache, made on first use and never destroyed.
  static InetAddressCache* GetInstance();
};

}  // namespace base::net

#endif  // CORE_NET_INET_ADDRESS_CACHE_H_
