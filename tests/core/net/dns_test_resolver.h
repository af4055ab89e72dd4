#ifndef TESTS_CORE_NET_DNS_TEST_RESOLVER_H_
#define TESTS_CORE_NET_DNS_TEST_RESOLVER_H_

// Resolver and delegate doubles of the DNS tests: a resolver that holds its
// requests until the test answers them, and a delegate that records what
// it was handed.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/net/dns_request.h"
#include "core/net/dns_resolver.h"
#include "tests/support/wait.h"

namespace hbtest {

// What one delegate call saw.
struct SeenResult {
  int error = 0;
  int detail = 0;
  std::vector<std::string> ips;
  int family = AF_UNSPEC;  // of sock_addr; AF_UNSPEC when null
  int port = 0;
  std::string address;  // sock_addr's address as text
  std::thread::id thread;
};

inline SeenResult Seen(const base::net::DnsResult& result) {
  SeenResult seen;
  seen.error = result.error;
  seen.detail = result.detail_error;
  for (const auto& address : result.addresses) seen.ips.push_back(address.ip);
  seen.thread = std::this_thread::get_id();
  if (result.sock_addr != nullptr) {
    seen.family = result.sock_addr->sa_family;
    char text[INET6_ADDRSTRLEN] = {};
    if (seen.family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(result.sock_addr);
      seen.port = ntohs(v4->sin_port);
      inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
    } else if (seen.family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(result.sock_addr);
      seen.port = ntohs(v6->sin6_port);
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
    }
    seen.address = text;
  }
  return seen;
}

// Installs a delegate on `request` that records into `recorder`.
inline void RecordInto(const std::shared_ptr<base::net::DnsRequest>& request,
                       Recorder<SeenResult>* recorder) {
  request->SetDelegate(std::make_shared<base::net::DnsRequest::Callback>(
      [recorder](base::net::DnsResult& result) { recorder->Add(Seen(result)); }));
}

inline base::net::DnsResult ResultWith(const std::vector<std::string>& ips, int error = 0) {
  base::net::DnsResult result;
  result.error = error;
  for (const auto& ip : ips) {
    base::net::InetAddress address;
    address.ip = ip;
    result.addresses.push_back(address);
  }
  return result;
}

// Holds every request it is asked to look up until the test answers it.
class HoldingResolver : public base::net::DnsResolver {
 public:
  struct Held {
    std::shared_ptr<base::threading::Looper> looper;
    std::shared_ptr<base::net::DnsRequest> request;
    std::thread::id thread;
  };

  void DoLookup(std::shared_ptr<base::threading::Looper> looper,
                std::shared_ptr<base::net::DnsRequest> request) override {
    if (on_lookup) on_lookup(*request);
    held_.Add({looper, request, std::this_thread::get_id()});
    if (answer_at_once_) {
      base::net::DnsResult result = *answer_at_once_;
      NotifyResponse(looper, request, result);
    }
  }
  // From now on every lookup is answered with `result` as it arrives.
  void AnswerAtOnce(base::net::DnsResult result) {
    answer_at_once_ = std::make_shared<base::net::DnsResult>(std::move(result));
  }
  // Called at the start of every DoLookup, on its thread.
  std::function<void(base::net::DnsRequest&)> on_lookup;
  void Cancel(std::shared_ptr<base::net::DnsRequest> request) override {
    cancels_.Add(request);
    request->Cancel();
  }
  void MarkAddress(const std::string& host, const std::string& ip, bool ok) override {
    marks_.Add(host + "|" + ip + "|" + (ok ? "ok" : "failed"));
  }

  // Answers the nth (from 0) lookup through the resolver's delivery.
  void Answer(size_t nth, base::net::DnsResult result) {
    ASSERT_TRUE(held_.WaitForCount(nth + 1));
    Held held = held_.values()[nth];
    NotifyResponse(held.looper, held.request, result);
  }

  const Recorder<Held>& held() const { return held_; }
  const Recorder<std::shared_ptr<base::net::DnsRequest>>& cancels() const { return cancels_; }
  const Recorder<std::string>& marks() const { return marks_; }

 private:
  Recorder<Held> held_;
  Recorder<std::shared_ptr<base::net::DnsRequest>> cancels_;
  Recorder<std::string> marks_;
  std::shared_ptr<base::net::DnsResult> answer_at_once_;
};

}  // namespace hbtest

#endif  // TESTS_CORE_NET_DNS_TEST_RESOLVER_H_
