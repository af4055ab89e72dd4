#ifndef CORE_NET_HTTP_CLIENT_H_
#define CORE_NET_HTTP_CLIENT_H_

// Runs HTTP/1.1 requests one at a time on a looper and reports to a
// delegate: headers, body as it arrives, and one completion.
//
//   auto client = base::net::CreateHttpClient(base::threading::LooperThread::IOLooper(),
//                                             &delegate, nullptr);
//   client->Execute(base::net::CreateHttpRequest("https://example.com/",
//   base::net::HttpMethod::kGet));
//   ... delegate: OnResponseHeaders, OnResponse..., OnComplete (StatusCode: the HTTP
//       status, or -401 connection failure, -402 time-out, -403 parse or gzip error)
//
// The client reuses its previous connection for the same scheme, host and
// port, else takes one from the process-wide pool (not with a resolver of
// its own), follows 302 redirects (a relative Location resolved against
// the current URL; https to http refused; credentials dropped when the
// origin changes), retries a request whose connection dropped before any
// answer (POST and CONNECT only on a reused connection), and keeps a
// connection only after a clean exchange.
//
// Thread safety: Execute and Cancel from any thread, also from inside a
// callback; callbacks arrive on the looper under the client's delegate
// lock. Once Cancel (or the destructor) has returned, no callback runs or
// starts. A delegate may destroy the client inside OnComplete.

#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "core/net/connection_err_code.h"
#include "core/net/dns_resolver.h"
#include "core/net/http_request.h"
#include "core/net/http_response.h"
#include "core/threading/looper.h"

namespace base::net {

class HB_EXPORT HttpClient {
 public:
  class HB_EXPORT Delegate {
   public:
    Delegate() = default;
    Delegate(const Delegate&) = default;
    Delegate& operator=(const Delegate&) = default;
    virtual ~Delegate() {}
    virtual void OnResponseHeaders(HttpClient* client, HttpResponse* response) {}
    virtual void OnResponse(HttpClient* client, HttpResponse* response) {}
    virtual void OnComplete(HttpClient* client, HttpResponse* response) {}
    virtual void OnBadConnectionHint(const std::string& host, const std::string& ip,
                                     ConnectionErrCode code, int detail) {}
  };

  HttpClient() = default;
  HttpClient(const HttpClient&) = default;
  HttpClient& operator=(const HttpClient&) = default;
  virtual ~HttpClient() {}

  // False for an empty request, while a request runs, and after Cancel.
  virtual bool Execute(std::unique_ptr<HttpRequest> request) = 0;
  virtual void Cancel() = 0;
};

// The looper must be a looper thread's (not the main looper). A resolver
// bypasses the pool; empty means the process-wide one.
HB_EXPORT std::unique_ptr<HttpClient> CreateHttpClient(
    std::shared_ptr<base::threading::Looper> looper, HttpClient::Delegate* delegate,
    std::shared_ptr<DnsResolver> resolver);

}  // namespace base::net

#endif  // CORE_NET_HTTP_CLIENT_H_
