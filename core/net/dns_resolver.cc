#include "core/net/dns_resolver.h"

#include <netinet/in.h>
#include <uv.h>

#include <cstring>
#include <utility>

#include "common/log/logging.h"
#include "core/net/connection_err_code.h"
#include "core/net/local_dns_resolver.h"
#include "core/threading/current_looper.h"

namespace base::net {

namespace {

// One-time: the first call of GetGlobal, SetGlobal or GetLocal fills it.
base::SpinLockedSharedPtr<DnsResolver>& GlobalSlot() {
  static auto* const slot = new base::SpinLockedSharedPtr<DnsResolver>(DnsResolver::GetLocal());
  return *slot;
}

bool OnLooperThread(const std::shared_ptr<base::threading::Looper>& looper) {
  return base::threading::internal::CurrentThreadLooper() == looper.get();
}

// A result on its way to a looper, with storage of its own for the socket
// address (the caller's may be gone by the time the task runs).
struct Delivery {
  std::shared_ptr<DnsRequest> request;
  DnsResult result;
  sockaddr_storage address{};

  void Run() {
    if (result.sock_addr != nullptr) {
      result.sock_addr = reinterpret_cast<const sockaddr*>(&address);
    } else if (!result.addresses.empty()) {
      AddFirstAddress();
    }
    request->NotifyResponse(result, false);
  }

  void AddFirstAddress() {
    const std::string& ip = result.FirstIp();
    if (uv_ip4_addr(ip.c_str(), request->Port(), reinterpret_cast<sockaddr_in*>(&address)) == 0) {
      result.sock_addr = reinterpret_cast<const sockaddr*>(&address);
      return;
    }
    const int code =
        uv_ip6_addr(ip.c_str(), request->Port(), reinterpret_cast<sockaddr_in6*>(&address));
    if (code == 0) {
      result.sock_addr = reinterpret_cast<const sockaddr*>(&address);
      return;
    }
    HB_LOG_FAULT << request->Host() << ": ip: " << ip << ": err = " << code << " ["
                 << request->Tag() << "]";
    result.detail_error = code;
    result.error = static_cast<int32_t>(ConnectionErrCode::DnsAddressInvalid);
  }
};

size_t SockaddrSize(const sockaddr* address) {
  return address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

}  // namespace

void DnsResolver::MarkAddress(const std::string&, const std::string&, bool) {}

void DnsResolver::Lookup(std::shared_ptr<DnsRequest> request) {
  std::shared_ptr<base::threading::Looper> looper = request->Looper();
  if (looper && !OnLooperThread(looper)) {
    std::shared_ptr<DnsResolver> self = shared_from_this();
    const uint64_t id = looper->PostRunnable([self, request] { self->Lookup(request); }, 0);
    if (id == 0) {
      DnsResult refused = DnsFailedWithoutDetail();
      request->NotifyResponse(refused, false);
    }
    return;
  }
  std::weak_ptr<DnsResolver> weak = weak_from_this();
  request->StartTimer([weak, request] {
    if (std::shared_ptr<DnsResolver> self = weak.lock()) self->OnTimeOut(request);
  });
  DoLookup(std::move(looper), std::move(request));
}

void DnsResolver::OnTimeOut(std::shared_ptr<DnsRequest> request) {
  HB_LOG_INFO << request->Host() << " [" << request->Tag() << "]";
  DnsResult result;
  result.error = static_cast<int32_t>(ConnectionErrCode::DnsTimeout);
  request->NotifyResponse(result, true);
}

void DnsResolver::NotifyResponse(std::shared_ptr<base::threading::Looper> looper,
                                 std::shared_ptr<DnsRequest> request, DnsResult& result) {
  auto delivery = std::make_shared<Delivery>();
  delivery->request = std::move(request);
  delivery->result = result;
  if (result.sock_addr != nullptr) {
    std::memcpy(&delivery->address, result.sock_addr, SockaddrSize(result.sock_addr));
  }
  if (!looper || OnLooperThread(looper)) {
    delivery->Run();
    return;
  }
  const std::string host = delivery->request->Host();
  const std::string tag = delivery->request->Tag();
  if (looper->PostRunnable([delivery] { delivery->Run(); }, 0) == 0) {
    HB_LOG_ERROR << "looper refused the answer: " << host << " [" << tag << "]";
  }
}

std::shared_ptr<DnsResolver> DnsResolver::GetGlobal() { return GlobalSlot().Load(); }

void DnsResolver::SetGlobal(std::shared_ptr<DnsResolver> resolver) {
  GlobalSlot().Store(std::move(resolver));
}

std::shared_ptr<DnsResolver> DnsResolver::GetLocal() {
  static auto* const local =
      new base::SpinLockedSharedPtr<DnsResolver>(std::make_shared<LocalDnsResolver>());
  return local->Load();
}

int32_t DnsResolver::CheckIp(const std::string& ip, int32_t port) {
  sockaddr_in v4{};
  if (uv_ip4_addr(ip.c_str(), port, &v4) == 0) return 0;
  sockaddr_in6 v6{};
  return uv_ip6_addr(ip.c_str(), port, &v6);
}

}  // namespace base::net
