#include "core/net/dual_dns_resolver.h"

#include <utility>

#include "common/log/logging.h"
#include "core/net/connection_err_code.h"
#include "core/net/dns_request_record_cache.h"

namespace base::net {

std::shared_ptr<DnsResolver> CreateDnsScheduler(std::shared_ptr<DnsResolver> primary,
                                                std::shared_ptr<DnsResolver> secondary) {
  if (!primary || !secondary) {
    HB_LOG_FAULT << "primary is nullptr, " << (primary ? 0 : 1) << " secondary is nullptr, "
                 << (secondary ? 0 : 1);
  }
  return std::make_shared<DualDnsResolver>(std::move(primary), std::move(secondary));
}

DualDnsResolver::DualDnsResolver(std::shared_ptr<DnsResolver> primary,
                                 std::shared_ptr<DnsResolver> secondary)
    : primary_(std::move(primary)), secondary_(std::move(secondary)) {}

DualDnsResolver::~DualDnsResolver() = default;

void DualDnsResolver::DoLookup(std::shared_ptr<base::threading::Looper> looper,
                               std::shared_ptr<DnsRequest> request) {
  if (!primary_ && !secondary_) {
    DnsResult failed = DnsFailedWithoutDetail();
    NotifyResponse(std::move(looper), std::move(request), failed);
    return;
  }
  DoLookUp(looper, request, 0);
}

std::shared_ptr<DnsResolver> DualDnsResolver::GetDnsResolverByRecord(
    const std::string& host, const std::string& connection_id, int32_t* type) {
  const bool secondary =
      secondary_ && (!primary_ || DnsRequestRecordCache::GetInstance()->PreferSecondary(host));
  if (secondary) {
    *type = 1;
    HB_LOG_INFO << "Use secondary dns resolver: host = " << host
                << ", connection_id = " << connection_id;
    return secondary_;
  }
  *type = 0;
  HB_LOG_INFO << "Use primary dns resolver: host = " << host
              << ", connection_id = " << connection_id;
  return primary_;
}

void DualDnsResolver::DoLookUp(const std::shared_ptr<base::threading::Looper>& looper,
                               const std::shared_ptr<DnsRequest>& request, int32_t round) {
  std::shared_ptr<DnsRequest::Callback> previous = request->Delegate().Load();
  std::weak_ptr<DnsResolver> weak = weak_from_this();
  // Holds the request only weakly: the request owns this function.
  std::weak_ptr<DnsRequest> weak_request = request;
  request->SetDelegate(std::make_shared<DnsRequest::Callback>(
      [weak, weak_request, previous, looper, round](DnsResult& result) {
        std::shared_ptr<DnsResolver> self = weak.lock();
        std::shared_ptr<DnsRequest> answered = weak_request.lock();
        if (!self || !answered) return;
        static_cast<DualDnsResolver*>(self.get())
            ->OnDnsResolved(looper, answered, result, previous, round);
      }));
  int32_t type = 0;
  std::shared_ptr<DnsResolver> chosen =
      GetDnsResolverByRecord(request->Host(), request->Tag(), &type);
  HB_LOG_INFO << "host = " << request->Host() << ", round = " << round << ",dns_type = " << type
              << " [" << request->Tag() << "]";
  request->SetDnsType(type);
  if (round == 1) {
    chosen->Lookup(request);
  } else {
    chosen->DoLookup(looper, request);
  }
}

void DualDnsResolver::OnDnsResolved(const std::shared_ptr<base::threading::Looper>& looper,
                                    const std::shared_ptr<DnsRequest>& request, DnsResult& result,
                                    const std::shared_ptr<DnsRequest::Callback>& previous,
                                    int32_t round) {
  const bool failed = result.error != 0;
  DnsRequestRecordCache::GetInstance()->SaveOrUpdateRequestRecord(
      request->Host(), request->DnsType(), failed, request->Tag());
  request->SetDelegate(previous);
  if (failed && result.error != static_cast<int32_t>(ConnectionErrCode::DnsTimeout) && round != 1) {
    HB_LOG_INFO << "Use next one dns resolver: error = " << result.error
                << ", detail_error = " << result.detail_error
                << "connection_id = " << request->Tag();
    DoLookUp(looper, request, 1);
    return;
  }
  NotifyResponse(looper, request, result);
}

void DualDnsResolver::MarkAddress(const std::string& host, const std::string& ip, bool ok) {
  if (primary_) primary_->MarkAddress(host, ip, ok);
  if (secondary_) secondary_->MarkAddress(host, ip, ok);
}

void DualDnsResolver::Cancel(std::shared_ptr<DnsRequest> request) {
  if (primary_) primary_->Cancel(request);
  if (secondary_) secondary_->Cancel(request);
}

}  // namespace base::net
