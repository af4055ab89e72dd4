#ifndef CORE_NET_STATIC_DNS_RESOLVER_H_
#define CORE_NET_STATIC_DNS_RESOLVER_H_

// A resolver around an inner one that appends fixed addresses to the
// inner answers for chosen host names. The table is process-wide and shared
// by every static resolver:
//
//   base::net::StaticDnsResolver::SetStaticAddressList("api.example.com", {"10.0.0.9"});
//   auto resolver = base::net::CreateStaticDnsResolver(DnsResolver::GetLocal());
//
// Host names match exactly (case included); texts are not validated; an
// empty list turns a host off. The caller's delegate runs with the table's
// recursive mutex held, so it may call SetStaticAddressList itself. A
// resolver destroyed during a lookup drops that lookup's answer. Without an
// inner resolver a lookup fails as the inner would (-118, detail -999),
// with the table's addresses added.
//
// Thread safety: SetStaticAddressList from any thread; otherwise as
// DnsResolver.

#include <memory>
#include <string>
#include <vector>

#include "common/include/base_export.h"
#include "core/net/dns_resolver.h"

namespace base::net {

class HB_EXPORT StaticDnsResolver : public DnsResolver {
 public:
  StaticDnsResolver() = default;
  StaticDnsResolver(const StaticDnsResolver&) = default;

  // Replaces the host's list with ips.
  static void SetStaticAddressList(const std::string& host, const std::vector<std::string>& ips);
};

HB_EXPORT std::shared_ptr<StaticDnsResolver> CreateStaticDnsResolver(
    std::shared_ptr<DnsResolver> inner);

}  // namespace base::net

#endif  // CORE_NET_STATIC_DNS_RESOLVER_H_
