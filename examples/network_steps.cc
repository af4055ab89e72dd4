/*
 * Looks up the session's server and fetches its page twice, turning numeric error codes into text
 * for the step results. Requests go to the io looper, and the main thread waits in PumpUntil until
 * an atomic done flag says that the other fields can be read. LookUpServerName also installs the
 * dual resolver process-wide, where it stays until UninstallDualResolver puts the local one back.
 * FetchPageTwice leaves the MD5 of the first body in the context for step 5.
 */
#include "examples/network_steps.h"

#include <atomic>
#include <memory>
#include <vector>

#include "common/utils/crypto_util.h"
#include "core/net/cached_dns_resolver.h"
#include "core/net/dns_request.h"
#include "core/net/dns_resolver.h"
#include "core/net/dual_dns_resolver.h"
#include "core/net/http_client.h"
#include "core/net/url.h"
#include "core/threading/looper_thread.h"
#include "examples/main_thread_pump.h"

namespace example {
namespace {

using base::threading::LooperThread;

// Shared between the waiting step and the lookup's callback, so an answer after the time-out still
// has somewhere to go. The plain fields are written before done and read after it.
struct DnsAnswer {
  std::atomic<bool> done{false};
  std::vector<std::string> ips;
  int error = 0;
  int detail = 0;
};

std::string Join(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : ", ") + text;
  return joined;
}

std::string CodeText(int code, int detail) {
  // Code -401 with detail -203 reads "-401 connection failed (-203 connect timed out)". A detail
  // outside the named range is printed as a bare libuv number, and 0 or -999 adds nothing.
  std::string text = std::to_string(code) + " " + NetErrorText(code);
  // The HTTP client's detail is the connection's code; a lookup's is libuv's.
  if (detail <= -101 && detail >= -501) {
    text += " (" + std::to_string(detail) + " " + NetErrorText(detail) + ")";
  } else if (detail != 0 && detail != -999) {
    text += " (libuv detail " + std::to_string(detail) + ")";
  }
  return text;
}

// One GET's outcome, written on the io looper and read once done.
class PageFetch : public base::net::HttpClient::Delegate {
 public:
  void OnResponse(base::net::HttpClient*, base::net::HttpResponse* response) override {
    // The body may come in pieces, so both callbacks take what is there and append it; OnComplete
    // collects the rest before it sets done.
    TakeBody(response);
  }
  void OnComplete(base::net::HttpClient*, base::net::HttpResponse* response) override {
    TakeBody(response);
    status = response->StatusCode();
    detail = response->DetailCode();
    reused = response->IsConnectionReused();
    ip = response->RemoteIp();
    done.store(true);
    WakeMainThread();
  }

  std::string body;
  int status = 0;
  int detail = 0;
  bool reused = false;
  std::string ip;
  std::atomic<bool> done{false};

 private:
  void TakeBody(base::net::HttpResponse* response) {
    auto bytes = response->TakeBody();
    if (bytes) body.append(bytes->begin(), bytes->end());
  }
};

// A client of its own for one GET; released afterwards, which hands a
// kept-alive connection to the process-wide pool.
bool Fetch(const std::string& url, PageFetch* fetch) {
  auto client = base::net::CreateHttpClient(LooperThread::IOLooper(), fetch, nullptr);
  // A refused request returns at once with done still false, which FetchFailure words as no
  // answer. True means only that the exchange ended: callers must still check the status.
  if (!client->Execute(base::net::CreateHttpRequest(url, base::net::HttpMethod::kGet))) {
    return false;
  }
  bool done = PumpUntil([&] { return fetch->done.load(); }, kStepWait);
  client.reset();
  return done;
}

std::string FetchFailure(const std::string& what, const PageFetch& fetch) {
  if (!fetch.done.load()) return what + ": no answer";
  // A negative status is one of the client's own error codes, explained by NetErrorText; any other
  // is the server's, such as "HTTP status 404".
  if (fetch.status < 0) return what + ": " + CodeText(fetch.status, fetch.detail);
  return what + ": HTTP status " + std::to_string(fetch.status);
}

}  // namespace

std::string NetErrorText(int code) {
  switch (code) {
    case -101:
      return "the name resolved to something that is no IP address";
    case -102:
      return "lookup cancelled";
    case -103:
      return "lookup timed out";
    case -118:
      return "lookup failed";
    case -202:
      return "connect cancelled";
    case -203:
      return "connect timed out";
    case -298:
      return "connect failed";
    case -301:
      return "TLS handshake failed";
    case -401:
      return "connection failed";
    case -402:
      return "timed out";
    case -403:
      return "bad response (parse or gzip error)";
    case -451:
      return "write timed out";
    case -452:
      return "write cancelled";
    case -453:
      return "write failed";
    case -501:
      return "proxy failed";
    // An unlisted code still yields a word, and CodeText puts the number in front of it.
    default:
      return "error";
  }
}

StepResult LookUpServerName(const SessionContext& context) {
  std::string host = context.xmpp_host;
  int port = context.xmpp_port;
  // The page's host takes precedence; the XMPP host is looked up only when there is no web server,
  // so the step can pass with either one.
  if (!context.page_url.empty()) {
    auto url = base::net::URL::From(context.page_url);
    host = url->Host();
    port = url->Port();
  }
  if (host.empty()) return StepResult::Failed("no server to look up");
  auto local = base::net::DnsResolver::GetLocal();
  auto dual = base::net::CreateDnsScheduler(local, base::net::CreateCachedDnsResolver(local, 0.5f));
  // Global from here on, even if the lookup below fails; RunSession restores the local resolver
  // after step 8 whatever the results were.
  base::net::DnsResolver::SetGlobal(dual);

  auto answer = std::make_shared<DnsAnswer>();
  auto request = base::net::CreateDnsRequest(host, port, 8000, LooperThread::IOLooper(), "example",
                                             false, false);
  request->SetDelegate(
      std::make_shared<base::net::DnsRequest::Callback>([answer](base::net::DnsResult& result) {
        for (const auto& address : result.addresses) answer->ips.push_back(address.ip);
        answer->error = result.error;
        answer->detail = result.detail_error;
        answer->done.store(true);
        WakeMainThread();
      }));
  dual->Lookup(request);
  if (!PumpUntil([&] { return answer->done.load(); }, kStepWait)) {
    request->Cancel();
    return StepResult::Failed("no answer for " + host);
  }
  // A lookup without an error but with no addresses fails as well, so the success text below has
  // at least one address to show.
  if (answer->error != 0 || answer->ips.empty()) {
    return StepResult::Failed(host + ": " + CodeText(answer->error, answer->detail));
  }
  const char* which = request->DnsType() == 0 ? "the system's" : "the address cache";
  return StepResult::Ok(host + " is " + Join(answer->ips) + " (dual resolver, answered by " +
                        which + ")");
}

void UninstallDualResolver() {
  // Also harmless when step 3 never installed the dual resolver, since it then sets the local one
  // again.
  base::net::DnsResolver::SetGlobal(base::net::DnsResolver::GetLocal());
}

StepResult FetchPageTwice(SessionContext* context) {
  if (context->page_url.empty()) return StepResult::Failed("no HTTP server");
  PageFetch first;
  if (!Fetch(context->page_url, &first) || first.status != 200) {
    return StepResult::Failed(FetchFailure("GET " + context->page_url, first));
  }
  // Stored before the second GET, so step 5 has a sum to compare with even if that one fails.
  context->page_md5 = util::crypto::Md5(first.body.data(), first.body.size());
  PageFetch second;
  // This GET uses a new client, so a reused connection can only have come from the process-wide
  // pool.
  if (!Fetch(context->page_url, &second) || second.status != 200) {
    return StepResult::Failed(FetchFailure("second GET", second));
  }
  std::string detail = "GET " + context->page_url + ": 200, " + std::to_string(first.body.size()) +
                       " bytes from " + first.ip + (first.reused ? " (pooled connection)" : "") +
                       "; again: 200, ";
  // Reuse is reported but not required: a server that closes the first connection still lets the
  // step pass.
  detail += second.reused ? "on the same connection, taken from the pool"
                          : "on a new connection (the server did not keep the first)";
  return StepResult::Ok(detail);
}

}  // namespace example
