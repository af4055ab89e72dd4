#ifndef CORE_NET_CACHED_DNS_RESOLVER_H_
#define CORE_NET_CACHED_DNS_RESOLVER_H_

// A resolver around an inner one that answers from the process-wide address
// cache (InetAddressCache) when it holds an address for the host, refreshes
// that address in the background once `refresh_ratio` of its ttl has
// passed, stores every inner answer's addresses, and forgets an address
// that failed to connect:
//
//   auto resolver = base::net::CreateCachedDnsResolver(DnsResolver::GetLocal(), 0.5f);
//   base::net::DnsResolver::SetGlobal(resolver);
//
// A hit delivers exactly one address, the first of the host's list.
// Without an inner resolver a lookup that needs it fails with -118, detail
// -999; hits are still served.
//
// Thread safety: as DnsResolver; all address state is the shared cache's.

#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "core/net/dns_resolver.h"
#include "core/net/inet_address.h"

namespace base::net {

class CachedDnsResolver : public DnsResolver {
 public:
  // A ratio that is NaN or below 0 is stored as 0.
  CachedDnsResolver(std::shared_ptr<DnsResolver> inner, float refresh_ratio);
  ~CachedDnsResolver() override;

  void DoLookup(std::shared_ptr<base::threading::Looper> looper,
                std::shared_ptr<DnsRequest> request) override;
  // ok false removes ip from the host's cached list; then the inner is told.
  void MarkAddress(const std::string& host, const std::string& ip, bool ok) override;
  void Cancel(std::shared_ptr<DnsRequest> request) override;

  // update_time plus ttl * ratio (the product in single precision), each
  // step saturating at the largest unsigned 64-bit value; a product that is
  // not a number counts as 0.
  static uint64_t RefreshTime(uint64_t update_time, uint64_t ttl, float ratio);

 private:
  void LookUpByImpl(const std::shared_ptr<base::threading::Looper>& looper,
                    const std::shared_ptr<DnsRequest>& request);
  void UpdateCacheIfNeeded(const std::shared_ptr<base::threading::Looper>& looper,
                           const std::shared_ptr<DnsRequest>& request, const InetAddress& cached,
                           uint64_t now);

  const std::shared_ptr<DnsResolver> inner_;
  const float refresh_ratio_;
};

// Any inner resolver (an empty one too) and any ratio.
HB_EXPORT std::shared_ptr<DnsResolver> CreateCachedDnsResolver(std::shared_ptr<DnsResolver> inner,
                                                               float refresh_ratio);

}  // namespace base::net

#endif  // CORE_NET_CACHED_DNS_RESOLVER_H_
