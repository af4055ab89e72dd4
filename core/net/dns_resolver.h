#ifndef CORE_NET_DNS_RESOLVER_H_
#define CORE_NET_DNS_RESOLVER_H_

// Turns a DnsRequest into a DnsResult for the request's delegate. Resolvers
// compose: the local one asks the system, the static one adds a table's
// addresses, the cached one answers from the address cache, the dual one
// chooses between two by failure counts. Every resolver lives in a
// std::shared_ptr.
//
//   base::net::DnsResolver::GetGlobal()->Lookup(request);
//
// Lookup arms the request's time-out and starts the resolver's DoLookup on
// the request's looper thread; called on another thread it re-posts itself
// there. A request without a looper is looked up on the calling thread,
// without a time-out.
//
// Thread safety: Lookup, MarkAddress, Cancel and the statics from any
// thread; DoLookup, OnTimeOut and the delivery to the delegate run on the
// request's looper thread.

#include <cstdint>
#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "common/include/support_weak_shared_from_this.h"
#include "core/net/dns_request.h"
#include "core/net/dns_result.h"
#include "core/threading/looper.h"

namespace base::net {

class HB_EXPORT DnsResolver : public base::support_weak_shared_from_this<DnsResolver> {
 public:
  DnsResolver() = default;
  DnsResolver(const DnsResolver&) = default;
  virtual ~DnsResolver() {}

  // Starts the resolution on the request's looper thread; the answer
  // reaches the request's delegate later or, for some failures, before
  // DoLookup returns.
  virtual void DoLookup(std::shared_ptr<base::threading::Looper> looper,
                        std::shared_ptr<DnsRequest> request) = 0;
  // Connecting to ip of host worked (ok) or failed. The base ignores it.
  virtual void MarkAddress(const std::string& host, const std::string& ip, bool ok);
  virtual void Cancel(std::shared_ptr<DnsRequest> request) = 0;

  // Arms the time-out, then DoLookup (see above). A looper that refuses the
  // re-post (quitting, or "empty") gets the request answered at once with
  // -118, detail -999.
  void Lookup(std::shared_ptr<DnsRequest> request);

  // The process-wide resolver: the local one until SetGlobal. After
  // SetGlobal(nullptr) it answers empty until the next SetGlobal.
  static std::shared_ptr<DnsResolver> GetGlobal();
  static void SetGlobal(std::shared_ptr<DnsResolver> resolver);
  // The process's single local resolver, never destroyed.
  static std::shared_ptr<DnsResolver> GetLocal();
  // 0 when ip parses as IPv4 or else as IPv6 (a "%zone" suffix allowed);
  // otherwise the IPv6 parser's libuv code.
  static int32_t CheckIp(const std::string& ip, int32_t port);

 protected:
  // Delivers a finished result on the looper (at once on its own thread,
  // posted otherwise), adding a socket address for the first address on
  // the request's port when it has none; a first address that is no IP
  // gives -101 with the parser's code. Without a looper, on the calling
  // thread.
  virtual void NotifyResponse(std::shared_ptr<base::threading::Looper> looper,
                              std::shared_ptr<DnsRequest> request, DnsResult& result);
  // Delivers -103 once and drops the delegate.
  virtual void OnTimeOut(std::shared_ptr<DnsRequest> request);
};

}  // namespace base::net

#endif  // CORE_NET_DNS_RESOLVER_H_
