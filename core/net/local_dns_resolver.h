#ifndef CORE_NET_LOCAL_DNS_RESOLVER_H_
#define CORE_NET_LOCAL_DNS_RESOLVER_H_

// The resolver that asks the system: libuv's uv_getaddrinfo on the event
// loop of the request's looper. The lookup runs in libuv's worker pool (the
// process-wide pool that file jobs share; see docs/platform.md), the start,
// the completion and the delivery on the looper's thread. Addresses keep
// the system's order; each gets ttl one day, not expirable.
//
// A request without a looper, or whose looper has no event loop (main,
// "empty"), is answered at once with -118, detail -999.
//
// The single instance is DnsResolver::GetLocal(). Thread safety: as
// DnsResolver.

#include <memory>

#include "core/net/dns_resolver.h"

namespace base::net {

class LocalDnsResolver : public DnsResolver {
 public:
  LocalDnsResolver() = default;
  ~LocalDnsResolver() override;

  void DoLookup(std::shared_ptr<base::threading::Looper> looper,
                std::shared_ptr<DnsRequest> request) override;
  // Cancels the request; the system's lookup goes on and its answer is
  // dropped.
  void Cancel(std::shared_ptr<DnsRequest> request) override;
};

}  // namespace base::net

#endif  // CORE_NET_LOCAL_DNS_RESOLVER_H_
