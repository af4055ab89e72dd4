#include "core/net/http_request_impl.h"

#include <algorithm>
#include <string_view>

#include "common/log/logging.h"
#include "common/utils/string_util.h"
#include "core/net/http_text.h"

namespace base::net {
namespace {

constexpr uint64_t kLargePickLen = 2097153;  // more than 2 MiB

const char* const kUserAgent =
    "(HBP/1.0 Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/70.0.3538.110 Safari/537.36)";

// The escaping browsers apply to form-data names and file names, so a value
// cannot close the quoted string or start a header of its own.
std::string EscapeFormName(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

void AppendText(std::vector<uint8_t>* out, std::string_view text) {
  out->insert(out->end(), text.begin(), text.end());
}

void AppendHeaderLine(std::vector<uint8_t>* out, const std::string& name,
                      const std::string& value) {
  util::stringhelp::AppendBufferString(out, name);
  AppendText(out, ": ");
  util::stringhelp::AppendBufferString(out, value);
  AppendText(out, "\r\n");
}

// Path and query without the fragment, or "/?query" when only a query was given.
std::string RequestTarget(const URL& url) {
  if (url.Path().empty() && !url.Query().empty()) return "/?" + url.Query();
  const std::string& target = url.PathAndQuery();
  return target.substr(0, target.find('#'));
}

// The host, bracketed when it is an IPv6 literal, with the port when it is
// not the scheme's default.
std::string HostFieldValue(const URL& url) {
  std::string value =
      url.Host().find(':') != std::string::npos ? "[" + url.Host() + "]" : url.Host();
  int default_port = url.IsSecure() == 1 ? 443 : 80;
  if (url.Port() != default_port) value += ":" + std::to_string(url.Port());
  return value;
}

bool IsHostName(const std::string& name) { return EqualsIgnoreAsciiCase(name, "Host"); }
bool IsContentLengthName(const std::string& name) {
  return EqualsIgnoreAsciiCase(name, "Content-Length");
}

}  // namespace

const char* HttpMethodText(HttpMethod method) {
  switch (method) {
    case HttpMethod::kDelete:
      return "DELETE";
    case HttpMethod::kGet:
      return "GET";
    case HttpMethod::kHead:
      return "HEAD";
    case HttpMethod::kPost:
      return "POST";
    case HttpMethod::kPut:
      return "PUT";
    case HttpMethod::kConnect:
      return "CONNECT";
  }
  HB_LOG_FAULT << "Unsupport method!";
  return "GET";
}

std::unique_ptr<HttpRequest> CreateHttpRequest(const std::string& url, HttpMethod method) {
  std::unique_ptr<URL> parsed = URL::From(url);
  if (parsed->IsSecure() == -1) {
    HB_LOG_FAULT << "Uri is invalid!";
    return nullptr;
  }
  return std::make_unique<HttpRequestImpl>(std::move(parsed), method);
}

HttpRequestImpl::HttpRequestImpl(std::unique_ptr<URL> url, HttpMethod method)
    : url_(std::move(url)), method_(method) {
  headers_["Accept"] = "*/*";
  headers_["Cache-Control"] = "no-cache";
  headers_["Content-Type"] = "*/*";
  headers_["Pragma"] = "no-cache";
  headers_["User-Agent"] = kUserAgent;
  headers_["Accept-Encoding"] = "gzip";
}

void HttpRequestImpl::SetMinPickBodyLen(uint64_t bytes) {
  min_pick_body_len_ = bytes;
  if (bytes >= kLargePickLen) {
    HB_LOG_FAULT << "min pick body len is too large:" << bytes;
  }
}

void HttpRequestImpl::SetHeader(const std::string& name, const std::string& value) {
  if (!IsHttpToken(name) || HasLineBreakOrNul(value)) {
    // The value may be a token or a password: it never reaches the log.
    HB_LOG_FAULT << "SetHeader refused: "
                 << (IsHttpToken(name) ? name : std::string("invalid name"));
    return;
  }
  headers_[name] = value;
}

void HttpRequestImpl::RemoveHeaders(const std::string& name) {
  std::erase_if(headers_,
                [&](const auto& entry) { return EqualsIgnoreAsciiCase(entry.first, name); });
}

bool HttpRequestImpl::CheckBoundary(const std::string& boundary, const char* operation) const {
  if (!boundary.empty() && !HasLineBreakOrNul(boundary)) return true;
  HB_LOG_FAULT << operation << " refused: invalid boundary";
  return false;
}

void HttpRequestImpl::AppendFormPartHead(const std::string& boundary, const std::string& name) {
  form_body_ += "--" + boundary + "\r\n";
  form_body_ += "Content-Disposition: form-data; name=\"" + EscapeFormName(name) + "\"";
}

void HttpRequestImpl::AddFormData(const std::string& boundary, const std::string& name,
                                  const std::string& value) {
  if (!CheckBoundary(boundary, "AddFormData")) return;
  AppendFormPartHead(boundary, name);
  form_body_ += "\r\n\r\n";
  form_body_ += value;
  form_body_ += "\r\n";
}

void HttpRequestImpl::AddFormFile(const std::string& boundary, const std::string& name,
                                  const std::string& filename, const std::string& content) {
  if (!CheckBoundary(boundary, "AddFormFile")) return;
  AppendFormPartHead(boundary, name);
  form_body_ += "; filename=\"" + EscapeFormName(filename) + "\"\r\n";
  form_body_ += "Content-Type: application/octet-stream\r\n\r\n";
  form_body_ += content;
  form_body_ += "\r\n--" + boundary + "--\r\n";
}

std::unique_ptr<std::vector<uint8_t>> HttpRequestImpl::BuildRequestHeader() const {
  auto out = std::make_unique<std::vector<uint8_t>>();
  const std::string& payload = form_body_.empty() ? body_ : form_body_;
  AppendText(out.get(), HttpMethodText(method_));
  AppendText(out.get(), " ");
  util::stringhelp::AppendBufferString(out.get(), RequestTarget(*url_));
  AppendText(out.get(), " HTTP/1.1\r\n");

  auto caller_host = std::find_if(headers_.begin(), headers_.end(),
                                  [](const auto& entry) { return IsHostName(entry.first); });
  AppendHeaderLine(out.get(), "Host",
                   caller_host != headers_.end() ? caller_host->second : HostFieldValue(*url_));

  // The writer owns Host and Content-Length: a second line of either, or a
  // length that lies, splits the message at a proxy.
  bool caller_length = false;
  for (const auto& [name, value] : headers_) {
    if (IsHostName(name)) continue;
    if (IsContentLengthName(name)) {
      caller_length = true;
      continue;
    }
    AppendHeaderLine(out.get(), name, value);
  }
  if (!payload.empty() || caller_length) {
    AppendHeaderLine(out.get(), "Content-Length", std::to_string(payload.size()));
  }
  AppendText(out.get(), "\r\n");
  util::stringhelp::AppendBufferString(out.get(), payload);
  return out;
}

}  // namespace base::net
