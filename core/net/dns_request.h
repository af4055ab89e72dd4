#ifndef CORE_NET_DNS_REQUEST_H_
#define CORE_NET_DNS_REQUEST_H_

// What to resolve, within what time, on which looper, for whom:
//
//   auto request = base::net::CreateDnsRequest("example.com", 443, 8000, looper,
//                                              connection_id, false, false);
//   request->SetDelegate(std::make_shared<base::net::DnsRequest::Callback>(
//       [](base::net::DnsResult& result) { ... }));
//   resolver->Lookup(request);
//
// The delegate is called on the request's looper thread, once with the
// answer, or once with -103 when the time-out comes first (the late answer
// then reaches nobody), or never after Cancel.
//
// Thread safety: SetDelegate, Delegate and Cancel from any thread; the rest
// of a lookup runs on the request's looper thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "common/include/spin_locked_shared_ptr.h"
#include "core/net/dns_result.h"
#include "core/threading/looper.h"

namespace base::net {

// Requests shorter than this wait this long.
inline constexpr uint64_t kMinDnsTimeoutMs = 3000;

class HB_EXPORT DnsRequest {
 public:
  using Callback = std::function<void(DnsResult&)>;

  DnsRequest() = default;
  DnsRequest(const DnsRequest&) = default;
  virtual ~DnsRequest() {}

  virtual const std::string& Host() = 0;
  virtual int32_t Port() = 0;
  // The cached resolver skips its cache for this request.
  virtual bool IgnoreCache() = 0;
  // Set on the cached resolver's background refreshes.
  virtual bool IsCacheUpdate() = 0;
  // Shown in square brackets in every log line about the request.
  virtual const std::string& Tag() = 0;
  virtual uint64_t Timeout() = 0;
  virtual std::shared_ptr<base::threading::Looper> Looper() = 0;
  // Arms the time-out task on the request's looper, replacing a pending
  // one; nothing without a looper.
  virtual void StartTimer(std::function<void()> task) = 0;
  // 0 primary, 1 secondary (the dual resolver's choice).
  virtual void SetDnsType(const int32_t& type) = 0;
  virtual int32_t DnsType() = 0;
  // Removes the time-out task and calls the delegate with `result`; with
  // clear_delegate the delegate is dropped afterwards. Without a delegate
  // the result is logged and dropped.
  virtual void NotifyResponse(DnsResult& result, bool clear_delegate) = 0;
  virtual void SetDelegate(std::shared_ptr<Callback> delegate) = 0;
  // Drops the delegate and the time-out; the lookup itself goes on and its
  // answer is dropped.
  virtual void Cancel() = 0;
  // A slot holding a copy of the current delegate pointer.
  virtual base::SpinLockedSharedPtr<Callback> Delegate() = 0;
};

// A time-out below kMinDnsTimeoutMs is raised to it (level-1 line). Nothing
// else is checked; an empty host is accepted. No delegate, no timer, dns
// type 0. Any thread.
HB_EXPORT std::shared_ptr<DnsRequest> CreateDnsRequest(
    const std::string& host, int32_t port, uint64_t timeout_ms,
    std::shared_ptr<base::threading::Looper> looper, const std::string& tag, bool ignore_cache,
    bool cache_update);

}  // namespace base::net

#endif  // CORE_NET_DNS_REQUEST_H_
