/*
 * Resolves a host name through libuv and reports the outcome to the request. DoLookup finds the
 * looper's event loop, bundles request and resolver into a context and starts the lookup; the
 * completion callback takes that context back, turns the answer into texts and reports them. If
 * the start fails, the report is made before DoLookup returns, so a caller must be ready for an
 * answer during the call. Ownership passes to the callback only after a successful start.
 */
#include "core/net/local_dns_resolver.h"

#include <netdb.h>
#include <sys/socket.h>
#include <uv.h>

#include <string>
#include <utility>
#include <vector>

#include "common/log/logging.h"
#include "common/utils/string_util.h"
#include "common/utils/time_util.h"
#include "core/net/connection_err_code.h"
#include "core/threading/event_loop.h"

namespace base::net {

namespace {

// What a running lookup keeps alive: the request and the resolver.
struct LookupContext {
  // Shared ownership lets the caller drop its own pointers while the lookup is still running.
  std::shared_ptr<DnsRequest> request;
  std::shared_ptr<DnsResolver> resolver;
};

// Folds libuv's codes into three connection errors; Report passes the finer cause separately as
// detail_error.
int32_t ErrorOf(int code) {
  if (code == 0) return 0;
  if (code == UV_ECANCELED) return static_cast<int32_t>(ConnectionErrCode::DnsCanceled);
  if (code == UV_ETIMEDOUT) return static_cast<int32_t>(ConnectionErrCode::DnsTimeout);
  return static_cast<int32_t>(ConnectionErrCode::DnsFailed);
}

// Synchronous: the delegate runs before this returns, while `address`
// (inside the system's answer) is still valid.
void Report(DnsRequest& request, int code, const std::vector<std::string>& texts,
            const sockaddr* address) {
  DnsResult result;
  if (code != 0) {
    result.error = ErrorOf(code);
    result.detail_error = TranslateUVDetailErr(code);
  }
  // Only the pointer is stored, so a delegate that needs the socket address later must copy it
  // during the callback.
  result.sock_addr = address;
  // One clock reading gives all addresses of an answer the same update_time.
  const uint64_t now = util::time::GetTimestampMsec();
  for (const std::string& text : texts) {
    InetAddress entry;
    entry.ip = text;
    entry.update_time = now;
    result.addresses.push_back(std::move(entry));
  }
  request.NotifyResponse(result, false);
}

// Formats one answer entry; 0 or libuv's code.
int FormatAddress(const addrinfo* entry, std::string* text) {
  // Any family other than AF_INET6 is read as IPv4; the lookup's hints ask for no particular
  // family, so both kinds can come back.
  if (entry->ai_family == AF_INET6) {
    char buffer[65] = {};
    const int code =
        uv_ip6_name(reinterpret_cast<const sockaddr_in6*>(entry->ai_addr), buffer, sizeof(buffer));
    if (code == 0) *text = buffer;
    return code;
  }
  char buffer[22] = {};
  const int code =
      uv_ip4_name(reinterpret_cast<const sockaddr_in*>(entry->ai_addr), buffer, sizeof(buffer));
  if (code == 0) *text = buffer;
  return code;
}

// Runs once for each lookup that was started. The two unique_ptrs take back what UVDnsLookup
// released, so every return path frees the handle and the context.
void OnUVDNSResolveCb(uv_getaddrinfo_t* handle, int status, addrinfo* answer) {
  std::unique_ptr<uv_getaddrinfo_t> owned(handle);
  std::unique_ptr<LookupContext> context(static_cast<LookupContext*>(handle->data));
  DnsRequest& request = *context->request;
  if (status == UV_EAI_CANCELED) {
    // Not reported: only the request's time-out ends it.
    HB_LOG_ERROR << "uv dns canceled: " << request.Host() << ": " << status << "("
                 << base::threading::UvErrorName(status) << ") [" << request.Tag() << "]";
    uv_freeaddrinfo(answer);
    return;
  }
  std::vector<std::string> texts;
  const sockaddr* first = nullptr;
  int code = status;
  // A failed status skips the loop and leaves code as it was. An entry that cannot be formatted
  // ends the loop, and the error report then still carries the texts gathered before it.
  for (const addrinfo* entry = status < 0 ? nullptr : answer; entry != nullptr;
       entry = entry->ai_next) {
    std::string text;
    code = FormatAddress(entry, &text);
    if (code != 0) break;
    if (texts.empty()) first = entry->ai_addr;
    texts.push_back(std::move(text));
  }
  if (code != 0) {
    HB_LOG_ERROR << "uv dns error: " << request.Host() << ": " << code << " [" << request.Tag()
                 << "]";
    Report(request, code, texts, first);
  } else if (!texts.empty()) {
    HB_LOG_INFO << "uv dns success: " << request.Host() << ": "
                << util::stringhelp::Join(texts, ", ") << " [" << request.Tag() << "]";
    Report(request, 0, texts, first);
  } else {
    HB_LOG_INFO << "no address found for host: " << request.Host();
    // A successful lookup with no entries still counts as a failure: ErrorOf maps this code to
    // DnsFailed.
    Report(request, UV_EAI_NODATA, {}, nullptr);
  }
  // Must come after Report, because first points into this answer.
  uv_freeaddrinfo(answer);
}

void UVDnsLookup(uv_loop_t* loop, std::unique_ptr<LookupContext> context) {
  DnsRequest& request = *context->request;
  addrinfo hints{};
  hints.ai_flags = 0;
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the system may list the same address once per type, such as stream and
  // datagram.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // Passing the port as the service puts it into the returned socket addresses.
  const std::string service = std::to_string(request.Port());
  auto handle = std::make_unique<uv_getaddrinfo_t>();  // zero-filled
  const int code = uv_getaddrinfo(loop, handle.get(), &OnUVDNSResolveCb, request.Host().c_str(),
                                  service.c_str(), &hints);
  // A non-zero code means the callback will not run, so the failure is reported here and the
  // context is freed on return.
  if (code != 0) {
    handle.reset();
    Report(request, code, {}, nullptr);
    return;
  }
  HB_LOG_INFO << "start uv dns: " << request.Host() << " [" << request.Tag() << "]";
  // Setting data after the start is in time, since the callback runs from the loop on this same
  // thread, not inside uv_getaddrinfo.
  handle->data = context.release();  // the callback owns both from here
  handle.release();
}

}  // namespace

LocalDnsResolver::~LocalDnsResolver() = default;

void LocalDnsResolver::DoLookup(std::shared_ptr<base::threading::Looper> looper,
                                std::shared_ptr<DnsRequest> request) {
  HB_LOG_INFO << "host = " << request->Host() << ", [" << request->Tag() << "]";
  // Null when there is no loop to run on; the request is then answered right here, so its caller
  // is not left waiting.
  uv_loop_t* loop = base::threading::EventLoopOf(looper);
  if (loop == nullptr) {
    HB_LOG_FAULT << "no event loop for the lookup of " << request->Host() << ": looper "
                 << (looper ? looper->Name() : "nullptr") << " [" << request->Tag() << "]";
    DnsResult refused = DnsFailedWithoutDetail();
    request->NotifyResponse(refused, false);
    return;
  }
  auto context = std::make_unique<LookupContext>();
  context->request = std::move(request);
  // Requires the resolver to be owned by a shared_ptr already; otherwise shared_from_this throws.
  context->resolver = shared_from_this();
  UVDnsLookup(loop, std::move(context));
}

void LocalDnsResolver::Cancel(std::shared_ptr<DnsRequest> request) { request->Cancel(); }

}  // namespace base::net
