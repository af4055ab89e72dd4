#include "core/net/net_router/http_proxy_client_impl.h"

#include <uv.h>

#include <string_view>

#include "common/log/logging.h"
#include "common/utils/crypto_util.h"

namespace base::net {
namespace {

constexpr std::string_view kEmptyLine = "\r\n\r\n";
// Bytes that would end the request line early or split it.
constexpr std::string_view kForbiddenInHost{"\r\n\0 ", 4};

void AppendHeader(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

// An IPv6 literal goes in brackets, so that its colons are not the port's.
std::string Authority(const std::string& host, uint16_t port) {
  sockaddr_in6 v6{};
  bool ipv6 = uv_ip6_addr(host.c_str(), 0, &v6) == 0;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

HttpProxyClientImpl::HttpProxyClientImpl(Host* host, ProxyInfo info)
    : NetProxyClient(host, std::move(info)),
      base::StateHolder<HttpProxyStatus, std::mutex>(HttpProxyStatus::kAwaitingAnswer) {
  http_parser_init(&parser_, HTTP_RESPONSE);
  parser_.data = this;
  http_parser_settings_init(&settings_);
}

std::string HttpProxyClientImpl::BuildRequest() const {
  if (info_.host.find_first_of(kForbiddenInHost) != std::string::npos) return {};
  std::string request = http_method_str(HTTP_CONNECT);
  request += " " + Authority(info_.host, info_.port) + " HTTP/1.1\r\n";
  AppendHeader(request, "Proxy-Connection", "Keep-Alive");
  AppendHeader(request, "Content-Length", "0");
  if (!info_.user.empty()) {
    AppendHeader(request, "Proxy-Authorization",
                 "Basic " + util::crypto::Encode64(info_.user + ":" + info_.password));
  }
  request += "\r\n";
  return request;
}

void HttpProxyClientImpl::Connect() {
  std::string request = BuildRequest();
  if (request.empty()) {
    HB_LOG_ERROR << "http proxy destination holds a CR, LF, NUL or space";
    ReportFailed();
    return;
  }
  SendBytes(std::vector<uint8_t>(request.begin(), request.end()));
}

void HttpProxyClientImpl::OnData(const uint8_t* data, size_t len) {
  auto* bytes = reinterpret_cast<const char*>(data);
  if (finished()) {
    // Only once the tunnel is up can bytes still come; they are the tunnel's.
    if (CurrentState() == HttpProxyStatus::kTunnelUp) KeepTrailingBytes(bytes, len);
    return;
  }
  if (CurrentState() != HttpProxyStatus::kAwaitingAnswer) return;
  size_t search_from = response_.size() < kEmptyLine.size() ? 0 : response_.size() - 3;
  response_.append(bytes, len);
  size_t end = response_.find(kEmptyLine, search_from);
  size_t header_end = end == std::string::npos ? response_.size() : end + kEmptyLine.size();
  if (header_end > kMaxAnswerBytes) {
    HB_LOG_ERROR << "http proxy answer passes " << kMaxAnswerBytes << " bytes without its end";
    ReportFailed();
    return;
  }
  if (end != std::string::npos) ParseAnswer(header_end);
}

void HttpProxyClientImpl::ParseAnswer(size_t header_end) {
  // Only the header block: what follows it is the tunnel's, not a body.
  size_t parsed = http_parser_execute(&parser_, &settings_, response_.data(), header_end);
  auto error = static_cast<http_errno>(parser_.http_errno);
  if (error != HPE_OK || parsed != header_end) {
    HB_LOG_ERROR << "http proxy answer rejected:" << http_errno_name(error);
    ReportFailed();
    return;
  }
  KeepTrailingBytes(response_.data() + header_end, response_.size() - header_end);
  OnParseStatus(parser_.status_code);
}

void HttpProxyClientImpl::OnParseStatus(unsigned int status) {
  if (status != 200) {
    HB_LOG_ERROR << "http proxy connect status code:" << status;
    ReportFailed();
    return;
  }
  SetState(HttpProxyStatus::kTunnelUp);
  ReportConnected();
}

}  // namespace base::net
