#ifndef CORE_NET_HTTP_CLIENT_IMPL_H_
#define CORE_NET_HTTP_CLIENT_IMPL_H_

// The HTTP client's engine (see http_client.h for the contract). Internal.
// Execute and Cancel from any thread; the rest on the looper.

#include <http_parser.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/include/spin_locked_shared_ptr.h"
#include "common/include/state_holder.h"
#include "common/include/support_weak_shared_from_this.h"
#include "common/utils/string_compressor.h"
#include "core/net/connection.h"
#include "core/net/http_client.h"
#include "core/net/http_request_impl.h"
#include "core/net/http_response_impl.h"

namespace base::net {

enum class HttpState : int32_t {
  kIdle = 0,
  kQueued = 1,
  kConnecting = 2,
  kSending = 3,
  kWaiting = 4,
  kReceiving = 5,
  kCancelled = 6,
};

class HttpClientImpl : public base::support_weak_shared_from_this<HttpClientImpl>,
                       public base::StateHolder<HttpState, std::mutex>,
                       public ConnectionDelegate {
 public:
  HttpClientImpl(std::shared_ptr<base::threading::Looper> looper, HttpClient* client,
                 HttpClient::Delegate* delegate, std::shared_ptr<DnsResolver> resolver);
  ~HttpClientImpl() override;

  bool Execute(std::unique_ptr<HttpRequest> request);
  void Cancel();

  void OnConnected(Connection* connection) override;
  void OnDataSent(Connection* connection, unsigned long long size) override;
  void OnTlsHandshakeDone(Connection* connection) override;
  void OnDataReceived(Connection* connection, unsigned char* data, unsigned long long len) override;
  void OnDisconnected(Connection* connection, ConnectionErrCode code) override;
  void OnBadConnectionHint(const std::string& host, const std::string& ip, ConnectionErrCode code,
                           int detail) override;

  // Feeds response bytes as the connection would (the fuzz target's path).
  void FeedForTesting(const uint8_t* data, size_t len) { Parse(data, len); }
  void BeginForTesting(std::unique_ptr<HttpRequest> request);

 private:
  static int OnMessageBegin(http_parser* parser);
  static int OnStatus(http_parser* parser, const char* at, size_t length);
  static int OnHeaderField(http_parser* parser, const char* at, size_t length);
  static int OnHeaderValue(http_parser* parser, const char* at, size_t length);
  static int OnHeadersComplete(http_parser* parser);
  static int OnBody(http_parser* parser, const char* at, size_t length);
  static int OnMessageComplete(http_parser* parser);

  void DoExecute(std::shared_ptr<HttpRequestImpl> request);
  void ResetParser();
  void Connect();
  void SendRequest();
  void Parse(const uint8_t* data, size_t len);
  void StorePendingHeader();
  int HeadersComplete();
  int Body(const char* at, size_t length);
  void NotifyResponse();
  void HandleCompleted(int code, int detail);
  bool FollowUp(int code);
  bool RetryIfNeeded();
  void TearDown();
  void DropConnection();
  void ArmTimeout(uint64_t ms);
  void StopTimeout();
  template <typename Fn>
  void WithDelegate(Fn&& fn);

  http_parser parser_;
  http_parser_settings settings_;
  std::string header_name_;
  std::string header_value_;
  bool in_header_value_ = false;
  bool message_complete_ = false;
  bool bytes_after_message_ = false;

  std::recursive_mutex delegate_mutex_;
  HttpClient::Delegate* delegate_;  // guarded by delegate_mutex_

  std::shared_ptr<HttpRequestImpl> request_;
  std::shared_ptr<HttpResponseImpl> response_;
  std::shared_ptr<Connection> connection_;
  std::string connection_origin_;  // what connection_ may serve
  bool connection_reused_ = false;
  bool keep_alive_ = false;          // the last exchange ended clean with keep-alive
  uint32_t follow_ups_ = 0;          // per Execute
  uint32_t redirects_followed_ = 0;  // per Execute; a refused one is not
  uint32_t retries_ = 0;             // per Execute
  std::unique_ptr<util::stringhelp::StringCompressor> gzip_;
  uint64_t timeout_id_ = 0;
  uint64_t timeout_generation_ = 0;

  const std::shared_ptr<base::threading::Looper> looper_;
  HttpClient* const client_;
  const std::shared_ptr<DnsResolver> resolver_;
};

class HttpClientWrapper : public HttpClient {
 public:
  explicit HttpClientWrapper(std::shared_ptr<HttpClientImpl> impl) : impl_(std::move(impl)) {}
  ~HttpClientWrapper() override;
  bool Execute(std::unique_ptr<HttpRequest> request) override;
  void Cancel() override;
  void Reset(std::shared_ptr<HttpClientImpl> impl) { impl_.Store(std::move(impl)); }

 private:
  base::SpinLockedSharedPtr<HttpClientImpl> impl_;
};

}  // namespace base::net

#endif  // CORE_NET_HTTP_CLIENT_IMPL_H_
