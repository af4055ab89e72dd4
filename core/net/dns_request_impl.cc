#include "core/net/dns_request_impl.h"

#include <utility>

#include "common/log/logging.h"
#include "core/net/post_delay.h"

namespace base::net {

namespace {
uint64_t AtLeastMinimum(uint64_t timeout_ms) {
  if (timeout_ms >= kMinDnsTimeoutMs) return timeout_ms;
  HB_LOG_FAULT << "timeout should greater than min timeout " << kMinDnsTimeoutMs << ": "
               << timeout_ms;
  return kMinDnsTimeoutMs;
}
}  // namespace

std::shared_ptr<DnsRequest> CreateDnsRequest(const std::string& host, int32_t port,
                                             uint64_t timeout_ms,
                                             std::shared_ptr<base::threading::Looper> looper,
                                             const std::string& tag, bool ignore_cache,
                                             bool cache_update) {
  return std::make_shared<DnsRequestImpl>(host, port, AtLeastMinimum(timeout_ms), std::move(looper),
                                          tag, ignore_cache, cache_update);
}

DnsRequestImpl::DnsRequestImpl(const std::string& host, int32_t port, uint64_t timeout_ms,
                               std::shared_ptr<base::threading::Looper> looper,
                               const std::string& tag, bool ignore_cache, bool cache_update)
    : host_(host),
      port_(port),
      timeout_(timeout_ms),
      tag_(tag),
      ignore_cache_(ignore_cache),
      cache_update_(cache_update),
      looper_(std::move(looper)) {}

DnsRequestImpl::~DnsRequestImpl() {
  RemoveTimer();
  delegate_.Take();
}

void DnsRequestImpl::RemoveTimer() {
  const uint64_t id = timer_id_.exchange(0);
  if (id != 0 && looper_) looper_->RemoveMessage(id);
}

void DnsRequestImpl::StartTimer(std::function<void()> task) {
  if (!looper_) return;
  const uint64_t id = looper_->PostRunnable(std::move(task), ToPostDelay(timeout_));
  const uint64_t earlier = timer_id_.exchange(id);
  if (earlier != 0) looper_->RemoveMessage(earlier);
}

void DnsRequestImpl::NotifyResponse(DnsResult& result, bool clear_delegate) {
  RemoveTimer();
  std::shared_ptr<Callback> delegate = delegate_.Load();
  if (!delegate) {
    HB_LOG_INFO << "no delegate, the request may be canceled: err = " << result.detail_error
                << ", ip = " << result.FirstIp() << " [" << tag_ << "]";
    return;
  }
  (*delegate)(result);
  if (clear_delegate) delegate_.Take();
}

void DnsRequestImpl::SetDelegate(std::shared_ptr<Callback> delegate) {
  delegate_.Store(std::move(delegate));
}

void DnsRequestImpl::Cancel() {
  delegate_.Take();
  RemoveTimer();
}

base::SpinLockedSharedPtr<DnsRequest::Callback> DnsRequestImpl::Delegate() {
  return base::SpinLockedSharedPtr<Callback>(delegate_.Load());
}

}  // namespace base::net
