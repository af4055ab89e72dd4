#ifndef CORE_NET_DUAL_DNS_RESOLVER_H_
#define CORE_NET_DUAL_DNS_RESOLVER_H_

// Chooses, for every lookup, between a primary and a secondary resolver by
// the host's failure counts (DnsRequestRecordCache): the secondary while
// the host's primary failures outnumber its secondary ones. Every answer
// updates the counts; a first attempt that fails other than by time-out is
// retried once with a fresh choice.
//
//   auto dual = base::net::CreateDnsScheduler(primary, secondary);
//   base::net::DnsResolver::SetGlobal(dual);
//
// With one resolver empty every lookup goes to the other, with that one's
// dns type; with both empty a lookup fails at once (-118, detail -999) and
// nothing is counted. A dual resolver destroyed during a lookup drops its
// answer.
//
// Thread safety: as DnsResolver.

#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "core/net/dns_resolver.h"

namespace base::net {

class DualDnsResolver : public DnsResolver {
 public:
  DualDnsResolver(std::shared_ptr<DnsResolver> primary, std::shared_ptr<DnsResolver> secondary);
  ~DualDnsResolver() override;

  void DoLookup(std::shared_ptr<base::threading::Looper> looper,
                std::shared_ptr<DnsRequest> request) override;
  // Primary first, then secondary; an empty one is skipped.
  void MarkAddress(const std::string& host, const std::string& ip, bool ok) override;
  void Cancel(std::shared_ptr<DnsRequest> request) override;

 private:
  void DoLookUp(const std::shared_ptr<base::threading::Looper>& looper,
                const std::shared_ptr<DnsRequest>& request, int32_t round);
  // The resolver to ask and its dns type.
  std::shared_ptr<DnsResolver> GetDnsResolverByRecord(const std::string& host,
                                                      const std::string& connection_id,
                                                      int32_t* type);
  void OnDnsResolved(const std::shared_ptr<base::threading::Looper>& looper,
                     const std::shared_ptr<DnsRequest>& request, DnsResult& result,
                     const std::shared_ptr<DnsRequest::Callback>& previous, int32_t round);

  const std::shared_ptr<DnsResolver> primary_;
  const std::shared_ptr<DnsResolver> secondary_;
};

HB_EXPORT std::shared_ptr<DnsResolver> CreateDnsScheduler(std::shared_ptr<DnsResolver> primary,
                                                          std::shared_ptr<DnsResolver> secondary);

}  // namespace base::net

#endif  // CORE_NET_DUAL_DNS_RESOLVER_H_
