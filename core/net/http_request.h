#ifndef CORE_NET_HTTP_REQUEST_H_
#define CORE_NET_HTTP_REQUEST_H_

// What the HTTP client is to send: method, URL, headers, a plain body or a
// multipart form, time-outs and the redirect limit.
//
//   auto request = base::net::CreateHttpRequest("https://example.com/a",
//   base::net::HttpMethod::kPost); request->SetHeader("Content-Type", "multipart/form-data;
//   boundary=xyz"); request->AddFormData("xyz", "field", "value"); request->AddFormFile("xyz",
//   "upload", "a.txt", contents);  // closes the form
//
// The client writes the request line, a Host line, the headers in the byte
// order of their names, one Content-Length line when there is a body, and
// the body (the form body when both were given). Setters refuse a header
// name that is not an HTTP token and a value or boundary holding CR, LF or
// NUL, so no input can add a line to the message.
//
// Thread compatible: configure a request on one thread, then move it into
// the client, which uses it only on its looper.

#include <cstdint>
#include <memory>
#include <string>

#include "common/include/base_export.h"

namespace base::net {

// The numbering of http_parser's method table.
enum class HttpMethod : int32_t {
  kDelete = 0,
  kGet = 1,
  kHead = 2,
  kPost = 3,
  kPut = 4,
  kConnect = 5,
};

class HB_EXPORT HttpRequest {
 public:
  HttpRequest() = default;
  HttpRequest(const HttpRequest&) = default;
  HttpRequest& operator=(const HttpRequest&) = default;
  virtual ~HttpRequest() = default;

  // Body bytes to buffer before a partial response is reported. Default 0;
  // more than 2 MiB is kept but logged.
  virtual void SetMinPickBodyLen(uint64_t bytes) = 0;
  // Connecting phase (resolution, TCP, proxy, TLS) up to the write. Default 30000.
  virtual void SetTimeout(uint64_t ms) = 0;
  // From the write to the response's first bytes. Default 10000.
  virtual void SetResponseTimeout(uint64_t ms) = 0;
  // Most redirects to follow. Default 20.
  virtual void SetMaxFollowUps(uint32_t count) = 0;
  // Sets the header of exactly this name (case-sensitive), replacing a
  // default or an earlier value. A name that is not a token, or a value
  // holding CR, LF or NUL, is refused and the earlier value stays.
  virtual void SetHeader(const std::string& name, const std::string& value) = 0;
  // Replaces the plain body.
  virtual void SetBody(const std::string& body) = 0;
  // Appends a form field. '"', CR and LF in the name go out as %22, %0D and
  // %0A; an empty boundary or one holding CR, LF or NUL appends nothing.
  virtual void AddFormData(const std::string& boundary, const std::string& name,
                           const std::string& value) = 0;
  // Appends a file part and the form's closing delimiter; name and filename
  // are escaped as in AddFormData.
  virtual void AddFormFile(const std::string& boundary, const std::string& name,
                           const std::string& filename, const std::string& content) = 0;
  // Whether the client logs a URL that is not https. Default true.
  virtual void SetHttpsOnly(bool https_only) = 0;
};

// Empty, after the level-1 line "Uri is invalid!", when the URL text cannot
// be used (URL::From gives IsSecure() == -1). Any thread.
HB_EXPORT std::unique_ptr<HttpRequest> CreateHttpRequest(const std::string& url, HttpMethod method);

}  // namespace base::net

#endif  // CORE_NET_HTTP_REQUEST_H_
