#ifndef CORE_NET_DNS_REQUEST_IMPL_H_
#define CORE_NET_DNS_REQUEST_IMPL_H_

// The request behind CreateDnsRequest.
//
// The time-out task's id is atomic and every removal first exchanges it
// with 0, so a Cancel from another thread and an answer on the looper never
// both remove it, and a second StartTimer removes the first task before
// storing its own (one lookup, one time-out).
//
// Thread safety: as DnsRequest.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/net/dns_request.h"

namespace base::net {

class DnsRequestImpl : public DnsRequest {
 public:
  DnsRequestImpl(const std::string& host, int32_t port, uint64_t timeout_ms,
                 std::shared_ptr<base::threading::Looper> looper, const std::string& tag,
                 bool ignore_cache, bool cache_update);
  ~DnsRequestImpl() override;

  const std::string& Host() override { return host_; }
  int32_t Port() override { return port_; }
  bool IgnoreCache() override { return ignore_cache_; }
  bool IsCacheUpdate() override { return cache_update_; }
  const std::string& Tag() override { return tag_; }
  uint64_t Timeout() override { return timeout_; }
  std::shared_ptr<base::threading::Looper> Looper() override { return looper_; }
  void StartTimer(std::function<void()> task) override;
  void SetDnsType(const int32_t& type) override { dns_type_.store(type); }
  int32_t DnsType() override { return dns_type_.load(); }
  void NotifyResponse(DnsResult& result, bool clear_delegate) override;
  void SetDelegate(std::shared_ptr<Callback> delegate) override;
  void Cancel() override;
  base::SpinLockedSharedPtr<Callback> Delegate() override;

 private:
  void RemoveTimer();

  const std::string host_;
  const int32_t port_;
  const uint64_t timeout_;
  const std::string tag_;
  const bool ignore_cache_;
  const bool cache_update_;
  base::SpinLockedSharedPtr<Callback> delegate_;
  const std::shared_ptr<base::threading::Looper> looper_;
  std::atomic<uint64_t> timer_id_{0};
  std::atomic<int32_t> dns_type_{0};
};

}  // namespace base::net

#endif  // CORE_NET_DNS_REQUEST_IMPL_H_
