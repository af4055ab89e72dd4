#include "core/net/http_client_impl.h"

#include "common/log/logging.h"
#include "common/utils/string_compressor_internal.h"
#include "core/net/http_connection_pool.h"
#include "core/net/post_delay.h"
#include "core/net/url_reference.h"

namespace base::net {
namespace {

HttpClientImpl* Owner(http_parser* parser) { return static_cast<HttpClientImpl*>(parser->data); }

// Decimal digits, at most one '.', a '-' only first; read up to the first
// non-digit. Anything else is 0.
uint64_t ParseContentLength(const std::string& text) {
  if (text.empty()) return 0;
  int dots = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      if (++dots > 1) return 0;
    } else if (c == '-') {
      if (i != 0) return 0;
    } else if (c < '0' || c > '9') {
      return 0;
    }
  }
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

bool IsInterim(int status) { return status >= 100 && status < 200 && status != 101; }

}  // namespace

// ---- Factory and wrapper ----

std::unique_ptr<HttpClient> CreateHttpClient(std::shared_ptr<base::threading::Looper> looper,
                                             HttpClient::Delegate* delegate,
                                             std::shared_ptr<DnsResolver> resolver) {
  auto wrapper = std::make_unique<HttpClientWrapper>(nullptr);
  wrapper->Reset(std::make_shared<HttpClientImpl>(std::move(looper), wrapper.get(), delegate,
                                                  std::move(resolver)));
  return wrapper;
}

HttpClientWrapper::~HttpClientWrapper() {
  Cancel();
  impl_.Take();
}

bool HttpClientWrapper::Execute(std::unique_ptr<HttpRequest> request) {
  std::shared_ptr<HttpClientImpl> impl = impl_.Load();
  return impl ? impl->Execute(std::move(request)) : false;
}

void HttpClientWrapper::Cancel() {
  if (std::shared_ptr<HttpClientImpl> impl = impl_.Load()) impl->Cancel();
}

// ---- Client ----

HttpClientImpl::HttpClientImpl(std::shared_ptr<base::threading::Looper> looper, HttpClient* client,
                               HttpClient::Delegate* delegate,
                               std::shared_ptr<DnsResolver> resolver)
    : base::StateHolder<HttpState, std::mutex>(HttpState::kIdle),
      delegate_(delegate),
      looper_(std::move(looper)),
      client_(client),
      resolver_(std::move(resolver)) {
  http_parser_settings_init(&settings_);
  settings_.on_message_begin = &HttpClientImpl::OnMessageBegin;
  settings_.on_status = &HttpClientImpl::OnStatus;
  settings_.on_header_field = &HttpClientImpl::OnHeaderField;
  settings_.on_header_value = &HttpClientImpl::OnHeaderValue;
  settings_.on_headers_complete = &HttpClientImpl::OnHeadersComplete;
  settings_.on_body = &HttpClientImpl::OnBody;
  settings_.on_message_complete = &HttpClientImpl::OnMessageComplete;
  ResetParser();
}

HttpClientImpl::~HttpClientImpl() {
  if (timeout_id_ != 0 && looper_) looper_->RemoveMessage(timeout_id_);
  if (connection_) {
    connection_->ClearDelegate();
    connection_->Disconnect();
  }
}

template <typename Fn>
void HttpClientImpl::WithDelegate(Fn&& fn) {
  std::lock_guard<std::recursive_mutex> lock(delegate_mutex_);
  if (delegate_ != nullptr) fn();
}

bool HttpClientImpl::Execute(std::unique_ptr<HttpRequest> request) {
  if (!request) return false;
  if (!CompareAndSetState(HttpState::kIdle, HttpState::kQueued)) return false;
  std::shared_ptr<HttpRequestImpl> shared(static_cast<HttpRequestImpl*>(request.release()));
  looper_->PostRunnable(
      [weak = weak_from_this(), shared] {
        auto self = weak.lock();
        if (!self) return;
        // The budgets belong to one Execute, redirects and retries included.
        self->follow_ups_ = 0;
        self->redirects_followed_ = 0;
        self->retries_ = 0;
        self->DoExecute(shared);
      },
      0);
  return true;
}

void HttpClientImpl::Cancel() {
  {
    std::lock_guard<std::recursive_mutex> lock(delegate_mutex_);
    delegate_ = nullptr;
  }
  if (SetState(HttpState::kCancelled) == HttpState::kCancelled) return;
  auto self = shared_from_this();
  looper_->PostRunnable([self] { self->TearDown(); }, 0);
}

void HttpClientImpl::TearDown() {
  StopTimeout();
  if (keep_alive_ && connection_ && request_) {
    const URL& url = request_->url();
    HttpConnectionPool::SharedInstance()->Save(
        PoolConnectionKey(url.IsSecure() == 1 ? "https" : "http", url.Host(), url.Port(), looper_),
        std::move(connection_));
    connection_.reset();
  } else {
    DropConnection();
  }
  request_.reset();
  response_.reset();
  gzip_.reset();
}

void HttpClientImpl::DropConnection() {
  keep_alive_ = false;
  if (!connection_) return;
  std::shared_ptr<Connection> connection = std::move(connection_);
  connection_.reset();
  connection->ClearDelegate();
  connection->Disconnect();
}

void HttpClientImpl::ResetParser() {
  http_parser_init(&parser_, HTTP_RESPONSE);
  parser_.data = this;
  header_name_.clear();
  header_value_.clear();
  in_header_value_ = false;
  message_complete_ = false;
  bytes_after_message_ = false;
  gzip_.reset();
}

void HttpClientImpl::BeginForTesting(std::unique_ptr<HttpRequest> request) {
  request_.reset(static_cast<HttpRequestImpl*>(request.release()));
  response_ = std::make_shared<HttpResponseImpl>(200, 0);
  ResetParser();
  SetState(HttpState::kReceiving);
}

// ---- Exchange (looper) ----

void HttpClientImpl::DoExecute(std::shared_ptr<HttpRequestImpl> request) {
  if (!CompareAndSetState(HttpState::kQueued, HttpState::kConnecting)) {
    HB_LOG_CPE << "Something maybe wrong and current state is " << static_cast<int>(CurrentState())
               << ".";
    return;
  }
  ResetParser();
  request_ = std::move(request);
  response_ = std::make_shared<HttpResponseImpl>(200, 0);
  const URL& url = request_->url();
  if (request_->https_only() && url.IsSecure() != 1) {
    HB_LOG_FAULT << "only https can request, SetHttpsOnly(fasle) to enable http request, url = "
                 << UrlForLog(url);
  }
  // A connection serves only its own scheme, host and port, and only after
  // a clean exchange.
  const std::string origin = UrlOrigin(url);
  if (connection_ && (origin != connection_origin_ || !keep_alive_)) DropConnection();
  keep_alive_ = false;
  connection_reused_ = false;
  bool needs_connect = true;
  if (connection_ && connection_->IsActive()) {
    needs_connect = false;
  } else {
    DropConnection();
    connection_ =
        HttpConnectionPool::SharedInstance()->PickOrCreate(&url, this, resolver_, needs_connect);
    connection_origin_ = origin;
  }
  if (!connection_) {
    HandleCompleted(static_cast<int>(ConnectionErrCode::ReadCanceled), -1);
    return;
  }
  if (!needs_connect) {
    if (CompareAndSetState(HttpState::kConnecting, HttpState::kSending)) {
      connection_reused_ = true;
      response_->set_connection_reused(true);
      SendRequest();
    }
    return;
  }
  Connect();
}

void HttpClientImpl::Connect() {
  if (!IsInState(HttpState::kConnecting)) {
    HB_LOG_INFO << "Current state is not connecting, maybe cancelled.";
    return;
  }
  if (!connection_->Connect()) {
    HB_LOG_CPE << "Connect failed!";
    HandleCompleted(static_cast<int>(ConnectionErrCode::ReadCanceled), -1);
    return;
  }
  ArmTimeout(request_->connect_timeout_ms());
}

void HttpClientImpl::SendRequest() {
  std::shared_ptr<std::vector<uint8_t>> message = request_->BuildRequestHeader();
  connection_->Send(std::move(message));
  response_->set_remote_host(connection_->GetStatistics().host);
  response_->set_remote_ip(connection_->GetStatistics().ip);
  ArmTimeout(request_->response_timeout_ms());
}

void HttpClientImpl::ArmTimeout(uint64_t ms) {
  StopTimeout();
  const uint64_t generation = timeout_generation_;
  timeout_id_ = looper_->PostRunnable(
      [weak = weak_from_this(), generation] {
        auto self = weak.lock();
        if (!self || self->timeout_generation_ != generation) return;
        self->timeout_id_ = 0;
        self->HandleCompleted(static_cast<int>(ConnectionErrCode::ReadTimeout), 0);
      },
      ToPostDelay(ms));
}

void HttpClientImpl::StopTimeout() {
  ++timeout_generation_;
  if (timeout_id_ != 0) looper_->RemoveMessage(timeout_id_);
  timeout_id_ = 0;
}

// ---- Connection callbacks (looper) ----

void HttpClientImpl::OnConnected(Connection* connection) {
  if (connection != connection_.get()) return;
  auto self = shared_from_this();
  if (IsInState(HttpState::kConnecting) && request_->url().IsSecure() == 1) return;  // TLS follows
  if (CompareAndSetState(HttpState::kConnecting, HttpState::kSending)) {
    SendRequest();
  } else {
    HB_LOG_FAULT << "State error, state = " << static_cast<int>(CurrentState());
  }
}

void HttpClientImpl::OnTlsHandshakeDone(Connection* connection) {
  if (connection != connection_.get()) return;
  auto self = shared_from_this();
  if (CompareAndSetState(HttpState::kConnecting, HttpState::kSending)) SendRequest();
}

void HttpClientImpl::OnDataSent(Connection* connection, unsigned long long size) {
  if (connection != connection_.get()) return;
  CompareAndSetState(HttpState::kSending, HttpState::kWaiting);
}

void HttpClientImpl::OnDataReceived(Connection* connection, unsigned char* data,
                                    unsigned long long len) {
  if (connection != connection_.get()) return;
  // Bytes before the write is reported are the answer all the same.
  if (!IsInState(HttpState::kReceiving) &&
      !CompareAndSetState(HttpState::kWaiting, HttpState::kReceiving) &&
      !CompareAndSetState(HttpState::kSending, HttpState::kReceiving)) {
    return;
  }
  Parse(data, static_cast<size_t>(len));
}

void HttpClientImpl::Parse(const uint8_t* data, size_t len) {
  auto self = shared_from_this();  // a delegate may destroy the client meanwhile
  if (message_complete_) {
    bytes_after_message_ = true;  // never parsed into the completed response
    return;
  }
  size_t parsed =
      http_parser_execute(&parser_, &settings_, reinterpret_cast<const char*>(data), len);
  if (message_complete_) {
    if (parsed < len) bytes_after_message_ = true;
    // After http_parser_execute has returned: a redirect may start now.
    HandleCompleted(response_->StatusCode(), 0);
    return;
  }
  enum http_errno error = HTTP_PARSER_ERRNO(&parser_);
  if (error != HPE_OK) {
    const char* text = http_errno_description(error);
    HB_LOG_ERROR << "Parse error:" << (text ? text : "nullptr");
    response_->set_status_code(static_cast<int>(ConnectionErrCode::ReadFailed));
    HandleCompleted(static_cast<int>(ConnectionErrCode::ReadFailed), 0);
    return;
  }
  // A stall mid-body is a time-out too.
  if (len > 0 && IsInState(HttpState::kReceiving)) ArmTimeout(request_->response_timeout_ms());
}

void HttpClientImpl::OnDisconnected(Connection* connection, ConnectionErrCode code) {
  if (connection != connection_.get()) return;
  auto self = shared_from_this();
  if (IsInState(HttpState::kReceiving) && !message_complete_) {
    // A body ended by the server's close.
    http_parser_execute(&parser_, &settings_, nullptr, 0);
    if (message_complete_) {
      HandleCompleted(response_->StatusCode(), 0);
      return;
    }
  }
  if (!RetryIfNeeded())
    HandleCompleted(static_cast<int>(ConnectionErrCode::ReadCanceled), static_cast<int>(code));
}

void HttpClientImpl::OnBadConnectionHint(const std::string& host, const std::string& ip,
                                         ConnectionErrCode code, int detail) {
  WithDelegate([&] { delegate_->OnBadConnectionHint(host, ip, code, detail); });
}

bool HttpClientImpl::RetryIfNeeded() {
  if (retries_ >= 3) return false;
  HttpState state = CurrentState();
  if (state != HttpState::kSending && state != HttpState::kWaiting) return false;
  // The server may have acted on a POST that reached it on a new connection;
  // one that closed an idle kept connection never read it.
  HttpMethod method = request_->method();
  if ((method == HttpMethod::kPost || method == HttpMethod::kConnect) && !connection_reused_) {
    return false;
  }
  if (!CompareAndSetState(HttpState::kWaiting, HttpState::kQueued) &&
      !CompareAndSetState(HttpState::kSending, HttpState::kQueued)) {
    return false;
  }
  ++retries_;
  HB_LOG_INFO << "host = " << request_->url().Host() << ", retry times = " << retries_;
  StopTimeout();
  DropConnection();
  DoExecute(request_);
  return true;
}

// ---- Parser callbacks ----

int HttpClientImpl::OnMessageBegin(http_parser* parser) {
  HttpClientImpl* self = Owner(parser);
  self->header_name_.clear();
  self->header_value_.clear();
  self->in_header_value_ = false;
  return 0;
}

int HttpClientImpl::OnStatus(http_parser* parser, const char* at, size_t length) {
  HB_LOG_INFO << "Status:" << parser->status_code;
  Owner(parser)->response_->set_status_code(parser->status_code);
  return 0;
}

// A name or value delivered in pieces is joined: a field after a value
// starts the next header.
int HttpClientImpl::OnHeaderField(http_parser* parser, const char* at, size_t length) {
  HttpClientImpl* self = Owner(parser);
  if (self->in_header_value_) self->StorePendingHeader();
  self->header_name_.append(at, length);
  return 0;
}

int HttpClientImpl::OnHeaderValue(http_parser* parser, const char* at, size_t length) {
  HttpClientImpl* self = Owner(parser);
  self->in_header_value_ = true;
  self->header_value_.append(at, length);
  return 0;
}

void HttpClientImpl::StorePendingHeader() {
  if (!header_name_.empty()) response_->AddHeader(header_name_, header_value_);
  header_name_.clear();
  header_value_.clear();
  in_header_value_ = false;
}

int HttpClientImpl::OnHeadersComplete(http_parser* parser) {
  return Owner(parser)->HeadersComplete();
}

int HttpClientImpl::HeadersComplete() {
  StorePendingHeader();
  if (IsInterim(parser_.status_code)) return 0;  // the final response follows
  uint64_t length = ParseContentLength(response_->GetHeader("content-length"));
  response_->set_content_length(length);
  HB_LOG_INFO << "Content-Length=" << length;
  if (response_->ContentCoding() == HttpResponseImpl::kCodingGzip) {
    gzip_ = util::stringhelp::CreateStringGzipCompressor();
  }
  std::shared_ptr<HttpResponseImpl> response = response_;
  WithDelegate([&] { delegate_->OnResponseHeaders(client_, response.get()); });
  // A HEAD response has no body, whatever Content-Length says.
  return request_ && request_->method() == HttpMethod::kHead ? 1 : 0;
}

int HttpClientImpl::OnBody(http_parser* parser, const char* at, size_t length) {
  return Owner(parser)->Body(at, length);
}

int HttpClientImpl::Body(const char* at, size_t length) {
  if (!IsInState(HttpState::kReceiving)) return 0;
  if (gzip_) {
    std::string decoded;
    if (!gzip_->Decompress(at, length, &decoded)) {
      HB_LOG_ERROR << "HttpClientImpl::OnParseBody error: uncompress gzip data failed!";
      return 1;
    }
    response_->AddResponseData(reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size());
  } else {
    response_->AddResponseData(reinterpret_cast<const uint8_t*>(at), length);
  }
  NotifyResponse();
  return 0;
}

int HttpClientImpl::OnMessageComplete(http_parser* parser) {
  HttpClientImpl* self = Owner(parser);
  if (IsInterim(parser->status_code)) {
    // Skipped: the exchange waits for the final response.
    auto fresh = std::make_shared<HttpResponseImpl>(200, 0);
    fresh->set_connection_reused(self->response_->IsConnectionReused());
    fresh->set_remote_host(self->response_->RemoteHost());
    fresh->set_remote_ip(self->response_->RemoteIp());
    self->response_ = std::move(fresh);
    return 0;
  }
  self->message_complete_ = true;
  http_parser_pause(parser, 1);  // nothing after the message is parsed
  return 0;
}

// ---- Completion ----

void HttpClientImpl::NotifyResponse() {
  std::shared_ptr<HttpResponseImpl> response = response_;
  if (!response->IsComplete() && response->BodySize() < request_->min_pick_body_len()) return;
  std::lock_guard<std::recursive_mutex> lock(delegate_mutex_);
  if (delegate_ == nullptr) {
    if (!IsInState(HttpState::kCancelled)) {
      HB_LOG_FAULT << "delegate_ is null!";
    }
    return;
  }
  delegate_->OnResponse(client_, response.get());
  if (response->IsComplete() && delegate_ != nullptr)
    delegate_->OnComplete(client_, response.get());
}

void HttpClientImpl::HandleCompleted(int code, int detail) {
  HB_LOG_INFO << "Completed with code " << code;
  if (IsInState(HttpState::kCancelled)) return;
  StopTimeout();
  if (FollowUp(code)) return;
  if (!UnequalAndSetState(HttpState::kCancelled, HttpState::kIdle)) return;
  // Only a clean exchange keeps its connection: an HTTP status, exactly
  // "keep-alive", the message whole and nothing after it.
  bool clean = code > 0 && message_complete_ && !bytes_after_message_ &&
               response_->GetHeader("connection") == "keep-alive" && connection_ &&
               connection_->IsActive();
  if (clean) {
    keep_alive_ = true;
  } else {
    DropConnection();
  }
  std::shared_ptr<HttpResponseImpl> response = response_;
  if (response->IsComplete()) return;
  response->set_complete(true);
  response->set_status_code(code);
  response->set_detail_code(detail);
  response->set_redirected(redirects_followed_ > 0);
  NotifyResponse();
}

bool HttpClientImpl::FollowUp(int code) {
  if (code != 302) {
    HB_LOG_INFO << "code is not status found.";
    return false;
  }
  ++follow_ups_;
  if (follow_ups_ > request_->max_follow_ups()) {
    HB_LOG_ERROR << "too many follow up requests: count = " << follow_ups_
                 << ", max = " << request_->max_follow_ups();
    return false;
  }
  const std::string& location = response_->GetHeader("Location");
  if (location.empty()) {
    HB_LOG_ERROR << "empty redirect location";
    return false;
  }
  const URL& current = request_->url();
  std::unique_ptr<URL> next = URL::From(ResolveUrlReference(current, location));
  if (next->IsSecure() == -1) {
    HB_LOG_ERROR << "unusable redirect location";
    return false;
  }
  HB_LOG_INFO << "redirect to " << UrlForLog(*next);
  if (current.IsSecure() == 1 && next->IsSecure() != 1) {
    HB_LOG_ERROR << "redirect from https to http refused: " << UrlForLog(*next);
    return false;
  }
  const bool same_origin = UrlOrigin(*next) == UrlOrigin(current);
  if (!same_origin) {
    // Credentials and the caller's Host are for the origin that asked.
    for (const char* name : {"Authorization", "Cookie", "Proxy-Authorization", "Host"}) {
      request_->RemoveHeaders(name);
    }
  }
  bool reusable = same_origin && message_complete_ && !bytes_after_message_ &&
                  response_->GetHeader("connection") == "keep-alive" && connection_ &&
                  connection_->IsActive();
  if (reusable) {
    keep_alive_ = true;
  } else {
    DropConnection();
  }
  request_->SetUrl(std::move(next));
  if (!CompareAndSetState(HttpState::kReceiving, HttpState::kQueued)) {
    HB_LOG_CPE << "wrong state: " << static_cast<int>(CurrentState());
    return false;
  }
  ++redirects_followed_;
  DoExecute(request_);
  return true;
}

}  // namespace base::net
