/*
 * Wraps another resolver and adds addresses from a process-wide table to its answers. DoLookup
 * swaps the request's delegate for its own function, so the inner answer comes back to Merge,
 * which restores the caller's delegate, appends the table's addresses and delivers the result. One
 * recursive mutex guards the table.
 */
#include "core/net/static_dns_resolver_impl.h"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/include/mutex.h"
#include "common/log/logging.h"
#include "common/utils/string_util.h"
#include "common/utils/time_util.h"

namespace base::net {

namespace {

// The process-wide table, made on first use and never destroyed.
struct StaticTable {
  base::RecursiveMutex mutex;
  std::unordered_map<std::string, std::vector<std::string>> lists HB_GUARDED_BY(mutex);
};

StaticTable& Table() {
  static StaticTable* const table = new StaticTable();
  return *table;
}

}  // namespace

void StaticDnsResolver::SetStaticAddressList(const std::string& host,
                                             const std::vector<std::string>& ips) {
  {
    StaticTable& table = Table();
    base::MutexLock hold(table.mutex);
    table.lists[host] = ips;
  }
  HB_LOG_INFO << host << ": " << util::stringhelp::Join(ips, ", ");
}

std::shared_ptr<StaticDnsResolver> CreateStaticDnsResolver(std::shared_ptr<DnsResolver> inner) {
  return std::make_shared<StaticDnsResolverImpl>(std::move(inner));
}

StaticDnsResolverImpl::StaticDnsResolverImpl(std::shared_ptr<DnsResolver> inner)
    : inner_(std::move(inner)) {}

StaticDnsResolverImpl::~StaticDnsResolverImpl() = default;

void StaticDnsResolverImpl::DoLookup(std::shared_ptr<base::threading::Looper> looper,
                                     std::shared_ptr<DnsRequest> request) {
  std::shared_ptr<DnsRequest::Callback> previous = request->Delegate().Load();
  // Only a weak reference goes into the function, so a pending lookup does not keep this resolver
  // alive.
  std::weak_ptr<DnsResolver> weak = weak_from_this();
  // The function holds the request until the answer, then lets it go, so
  // the request and its delegate do not keep each other alive.
  request->SetDelegate(std::make_shared<DnsRequest::Callback>(
      [weak, previous, held = request, looper](DnsResult& result) mutable {
        // Moving the request out also makes the function one-shot: a second call finds held empty
        // and returns.
        std::shared_ptr<DnsRequest> answered = std::move(held);
        std::shared_ptr<DnsResolver> self = weak.lock();
        if (!self || !answered) return;
        static_cast<StaticDnsResolverImpl*>(self.get())->Merge(looper, answered, previous, result);
      }));
  if (inner_) {
    inner_->DoLookup(std::move(looper), std::move(request));
    return;
  }
  // This failure goes through the delegate installed above, so it reaches Merge like an inner
  // answer.
  DnsResult failed = DnsFailedWithoutDetail();
  NotifyResponse(std::move(looper), std::move(request), failed);
}

void StaticDnsResolverImpl::Merge(const std::shared_ptr<base::threading::Looper>& looper,
                                  const std::shared_ptr<DnsRequest>& request,
                                  const std::shared_ptr<DnsRequest::Callback>& previous,
                                  DnsResult& result) {
  StaticTable& table = Table();
  base::MutexLock hold(table.mutex);
  // The caller's delegate has to be back before NotifyResponse. With the wrapper still installed,
  // the answer would return to it, find held empty and be dropped.
  request->SetDelegate(previous);
  auto listed = table.lists.find(request->Host());
  if (listed != table.lists.end()) {
    const uint64_t now = util::time::GetTimestampMsec();
    for (const std::string& ip : listed->second) {
      InetAddress address;
      address.ip = ip;
      address.update_time = now;
      // Appended behind the inner addresses with no check for duplicates: inner {A} and table {A,
      // B} give A, A, B.
      result.addresses.push_back(std::move(address));
    }
  }
  HB_LOG_INFO << request->Host() << " [" << request->Tag() << "]";
  // The loop over the list is finished by now, so a delegate that replaces the host's list cannot
  // disturb the iteration.
  NotifyResponse(looper, request, result);
}

// Reports are passed on unfiltered, so the inner resolver also hears about addresses that came
// from the table.
void StaticDnsResolverImpl::MarkAddress(const std::string& host, const std::string& ip, bool ok) {
  if (inner_) inner_->MarkAddress(host, ip, ok);
}

void StaticDnsResolverImpl::Cancel(std::shared_ptr<DnsRequest> request) {
  if (inner_) inner_->Cancel(std::move(request));
}

}  // namespace base::net
