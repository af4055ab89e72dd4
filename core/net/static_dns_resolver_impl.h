#ifndef CORE_NET_STATIC_DNS_RESOLVER_IMPL_H_
#define CORE_NET_STATIC_DNS_RESOLVER_IMPL_H_

// The resolver behind CreateStaticDnsResolver. Thread safety: as
// StaticDnsResolver.

#include <memory>
#include <string>

#include "core/net/static_dns_resolver.h"

namespace base::net {

class StaticDnsResolverImpl : public StaticDnsResolver {
 public:
  explicit StaticDnsResolverImpl(std::shared_ptr<DnsResolver> inner);
  ~StaticDnsResolverImpl() override;

  void DoLookup(std::shared_ptr<base::threading::Looper> looper,
                std::shared_ptr<DnsRequest> request) override;
  void MarkAddress(const std::string& host, const std::string& ip, bool ok) override;
  void Cancel(std::shared_ptr<DnsRequest> request) override;

 private:
  // Adds the table's addresses and delivers to `previous`, under the
  // table's mutex.
  void Merge(const std::shared_ptr<base::threading::Looper>& looper,
             const std::shared_ptr<DnsRequest>& request,
             const std::shared_ptr<DnsRequest::Callback>& previous, DnsResult& result);

  const std::shared_ptr<DnsResolver> inner_;
};

}  // namespace base::net

#endif  // CORE_NET_STATIC_DNS_RESOLVER_IMPL_H_
