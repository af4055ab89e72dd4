#ifndef CORE_NET_HTTP_REQUEST_IMPL_H_
#define CORE_NET_HTTP_REQUEST_IMPL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/net/http_request.h"
#include "core/net/url.h"

namespace base::net {

// The request the factory hands out. Besides the setters, the client reads
// the fields through the accessors below and replaces the URL and drops
// headers when it follows a redirect. Thread compatible.
class HttpRequestImpl : public HttpRequest {
 public:
  HttpRequestImpl(std::unique_ptr<URL> url, HttpMethod method);

  void SetMinPickBodyLen(uint64_t bytes) override;
  void SetTimeout(uint64_t ms) override { connect_timeout_ms_ = ms; }
  void SetResponseTimeout(uint64_t ms) override { response_timeout_ms_ = ms; }
  void SetMaxFollowUps(uint32_t count) override { max_follow_ups_ = count; }
  void SetHeader(const std::string& name, const std::string& value) override;
  void SetBody(const std::string& body) override { body_ = body; }
  void AddFormData(const std::string& boundary, const std::string& name,
                   const std::string& value) override;
  void AddFormFile(const std::string& boundary, const std::string& name,
                   const std::string& filename, const std::string& content) override;
  void SetHttpsOnly(bool https_only) override { https_only_ = https_only; }

  // The whole message: request line, headers, blank line and body.
  std::unique_ptr<std::vector<uint8_t>> BuildRequestHeader() const;

  const URL& url() const { return *url_; }
  void SetUrl(std::unique_ptr<URL> url) { url_ = std::move(url); }
  // Removes every header whose name equals `name` in any ASCII letter case.
  void RemoveHeaders(const std::string& name);

  uint64_t connect_timeout_ms() const { return connect_timeout_ms_; }
  uint64_t response_timeout_ms() const { return response_timeout_ms_; }
  uint32_t max_follow_ups() const { return max_follow_ups_; }
  HttpMethod method() const { return method_; }
  const std::string& body() const { return body_; }
  const std::string& form_body() const { return form_body_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }
  uint64_t min_pick_body_len() const { return min_pick_body_len_; }
  bool https_only() const { return https_only_; }

 private:
  bool CheckBoundary(const std::string& boundary, const char* operation) const;
  void AppendFormPartHead(const std::string& boundary, const std::string& name);

  std::unique_ptr<URL> url_;
  uint64_t connect_timeout_ms_ = 30000;
  uint64_t response_timeout_ms_ = 10000;
  uint32_t max_follow_ups_ = 20;
  HttpMethod method_;
  std::string body_;
  std::string form_body_;
  std::map<std::string, std::string> headers_;
  uint64_t min_pick_body_len_ = 0;
  bool https_only_ = true;
};

// The request line's method text; GET, after a level-1 line, for a value
// outside the table.
const char* HttpMethodText(HttpMethod method);

}  // namespace base::net

#endif  // CORE_NET_HTTP_REQUEST_IMPL_H_
