#include "core/net/cached_dns_resolver.h"

#include <cmath>
#include <limits>
#include <utility>

#include "common/log/logging.h"
#include "common/utils/time_util.h"
#include "core/net/inet_address_cache.h"

namespace base::net {

namespace {

float StoredRatio(float ratio) { return std::isnan(ratio) || ratio < 0 ? 0.0f : ratio; }

// The float as an unsigned 64-bit value, saturating instead of converting
// out of range.
uint64_t SaturatingToU64(float value) {
  constexpr float kTwoTo64 = 18446744073709551616.0f;
  if (!(value > 0)) return 0;
  if (value >= kTwoTo64) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}

}  // namespace

uint64_t CachedDnsResolver::RefreshTime(uint64_t update_time, uint64_t ttl, float ratio) {
  float product = static_cast<float>(ttl) * ratio;
  if (std::isnan(product)) product = 0;  // a ttl of 0 times an infinite ratio
  const uint64_t delay = SaturatingToU64(product);
  return update_time > std::numeric_limits<uint64_t>::max() - delay
             ? std::numeric_limits<uint64_t>::max()
             : update_time + delay;
}

std::shared_ptr<DnsResolver> CreateCachedDnsResolver(std::shared_ptr<DnsResolver> inner,
                                                     float refresh_ratio) {
  return std::make_shared<CachedDnsResolver>(std::move(inner), refresh_ratio);
}

CachedDnsResolver::CachedDnsResolver(std::shared_ptr<DnsResolver> inner, float refresh_ratio)
    : inner_(std::move(inner)), refresh_ratio_(StoredRatio(refresh_ratio)) {}

CachedDnsResolver::~CachedDnsResolver() = default;

void CachedDnsResolver::DoLookup(std::shared_ptr<base::threading::Looper> looper,
                                 std::shared_ptr<DnsRequest> request) {
  const std::string& host = request->Host();
  if (request->IgnoreCache()) {
    HB_LOG_INFO << host << " (ignore cache) [" << request->Tag() << "]";
    LookUpByImpl(looper, request);
    return;
  }
  const uint64_t now = util::time::GetTimestampMsec();
  const std::unique_ptr<InetAddress> cached = InetAddressCache::GetInstance()->GetAddress(host);
  if (cached->ip.empty()) {
    HB_LOG_INFO << "cache miss: " << host << " [" << request->Tag() << "]";
    LookUpByImpl(looper, request);
    return;
  }
  // now > update_time + ttl, without wrapping for a ttl near the limit.
  if (cached->expirable && now > cached->update_time && now - cached->update_time > cached->ttl) {
    HB_LOG_INFO << "cache expired: " << host << ": ip = " << cached->ip
                << ", time = " << cached->update_time << ", ttl = " << cached->ttl << " ["
                << request->Tag() << "]";
    LookUpByImpl(looper, request);
    return;
  }
  HB_LOG_INFO << "cache hit: " << host << ": " << cached->ip << " [" << request->Tag() << "]";
  DnsResult result;
  result.addresses.push_back(*cached);
  NotifyResponse(looper, request, result);
  UpdateCacheIfNeeded(looper, request, *cached, now);
}

void CachedDnsResolver::UpdateCacheIfNeeded(const std::shared_ptr<base::threading::Looper>& looper,
                                            const std::shared_ptr<DnsRequest>& request,
                                            const InetAddress& cached, uint64_t now) {
  if (now < RefreshTime(cached.update_time, cached.ttl, refresh_ratio_)) return;
  HB_LOG_INFO << "request cache update: " << request->Host() << ": ip = " << cached.ip
              << ", time = " << cached.update_time << ", ttl = " << cached.ttl << " ["
              << request->Tag() << "]";
  std::shared_ptr<DnsRequest> refresh = CreateDnsRequest(
      request->Host(), request->Port(), request->Timeout(), looper, request->Tag(), true, true);
  LookUpByImpl(looper, refresh);
}

void CachedDnsResolver::LookUpByImpl(const std::shared_ptr<base::threading::Looper>& looper,
                                     const std::shared_ptr<DnsRequest>& request) {
  std::shared_ptr<DnsRequest::Callback> previous = request->Delegate().Load();
  request->SetDelegate(std::make_shared<DnsRequest::Callback>(
      [previous, host = request->Host(), tag = request->Tag()](DnsResult& result) {
        if (!result.addresses.empty()) {
          InetAddressCache::GetInstance()->AddAddressList(host, result.addresses);
        }
        HB_LOG_INFO << "host = " << host << ", tag = "
                    << " [" << tag << "]";
        if (previous) (*previous)(result);
      }));
  if (inner_) {
    inner_->DoLookup(looper, request);
    return;
  }
  DnsResult failed = DnsFailedWithoutDetail();
  NotifyResponse(looper, request, failed);
}

void CachedDnsResolver::MarkAddress(const std::string& host, const std::string& ip, bool ok) {
  if (ip.empty()) {
    HB_LOG_FAULT << "invalid ip: " << ip;
    return;
  }
  if (!ok) InetAddressCache::GetInstance()->RemoveAddress(host, ip);
  if (inner_) inner_->MarkAddress(host, ip, ok);
}

void CachedDnsResolver::Cancel(std::shared_ptr<DnsRequest> request) {
  if (inner_) inner_->Cancel(std::move(request));
}

}  // namespace base::net
