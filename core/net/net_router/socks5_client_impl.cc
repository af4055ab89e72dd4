#include "core/net/net_router/socks5_client_impl.h"

#include <uv.h>

#include "common/log/logging.h"
#include "core/net/escape_for_log.h"

namespace base::net {
namespace {

constexpr uint8_t kVersion = 0x05;
constexpr uint8_t kMethodNone = 0x00;
constexpr uint8_t kMethodPassword = 0x02;
constexpr uint8_t kAuthVersion = 0x01;
constexpr uint8_t kCommandConnect = 0x01;
constexpr uint8_t kTypeIpv4 = 0x01;
constexpr uint8_t kTypeDomain = 0x03;
constexpr uint8_t kTypeIpv6 = 0x04;
constexpr size_t kMaxLengthOctet = 255;

void Append(std::vector<uint8_t>& out, const void* bytes, size_t len) {
  auto* p = static_cast<const uint8_t*>(bytes);
  out.insert(out.end(), p, p + len);
}

// The address type and the address bytes that follow it in a request.
std::vector<uint8_t> EncodeDestination(const std::string& host) {
  std::vector<uint8_t> out;
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (uv_ip4_addr(host.c_str(), 0, &v4) == 0) {
    out.push_back(kTypeIpv4);
    Append(out, &v4.sin_addr, 4);
  } else if (uv_ip6_addr(host.c_str(), 0, &v6) == 0) {
    out.push_back(kTypeIpv6);
    Append(out, &v6.sin6_addr, 16);
  } else {
    out.push_back(kTypeDomain);
    out.push_back(static_cast<uint8_t>(host.size()));
    Append(out, host.data(), host.size());
  }
  return out;
}

bool IsIpLiteral(const std::string& host) {
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  return uv_ip4_addr(host.c_str(), 0, &v4) == 0 || uv_ip6_addr(host.c_str(), 0, &v6) == 0;
}

// Length of a whole CONNECT reply, known once its first five bytes are held;
// 0 for an address type whose length is unknown.
size_t ReplyLength(uint8_t address_type, uint8_t domain_length) {
  switch (address_type) {
    case kTypeIpv4:
      return 10;
    case kTypeDomain:
      return 7 + static_cast<size_t>(domain_length);
    case kTypeIpv6:
      return 22;
    default:
      return 0;
  }
}

}  // namespace

void Socks5ClientImpl::Connect() {
  if (state_ != kNothingSent) {
    HB_LOG_WARNING << "check status:" << state_;
    return;
  }
  if (!FieldsFitLengthOctets()) {
    ReportFailed();
    return;
  }
  Process(nullptr, 0);
}

void Socks5ClientImpl::OnData(const uint8_t* data, size_t len) {
  if (finished()) {
    // Only once the tunnel is up can bytes still come; they are the tunnel's.
    if (state_ == kTunnelUp) KeepTrailingBytes(reinterpret_cast<const char*>(data), len);
    return;
  }
  Process(data, len);
}

void Socks5ClientImpl::Process(const uint8_t* data, size_t len) {
  switch (state_) {
    case kNothingSent:
      SendHello();
      break;
    case kHelloSent:
      HandleHello(data, len);
      break;
    case kAuthToSend:
      SendAuth();
      break;
    case kConnectToSend:
      SendConnect();
      break;
    case kAuthSent:
      HandleSocks5Auth(data, len);
      break;
    case kConnectSent:
      HandleConnectBussinessServer(data, len);
      break;
    default:
      break;
  }
}

bool Socks5ClientImpl::FieldsFitLengthOctets() {
  const char* field = nullptr;
  if (info_.user.size() > kMaxLengthOctet) {
    field = "user name";
  } else if (info_.password.size() > kMaxLengthOctet) {
    field = "password";
  } else if (info_.host.size() > kMaxLengthOctet && !IsIpLiteral(info_.host)) {
    field = "destination name";
  }
  if (field == nullptr) return true;
  HB_LOG_ERROR << "socks5 " << field << " longer than 255 bytes";
  return false;
}

bool Socks5ClientImpl::Buffer(const uint8_t* data, size_t len, size_t needed, bool log_short) {
  if (len > 0) buffer_.append(reinterpret_cast<const char*>(data), len);
  if (buffer_.size() >= needed) return true;
  if (log_short) {
    HB_LOG_INFO << "proxy response continue:" << buffer_.size();
  }
  return false;
}

void Socks5ClientImpl::SendHello() {
  bool with_password = !info_.user.empty() && !info_.password.empty();
  SendBytes({kVersion, 0x01, with_password ? kMethodPassword : kMethodNone});
  state_ = kHelloSent;
}

void Socks5ClientImpl::HandleHello(const uint8_t* data, size_t len) {
  if (!Buffer(data, len, 2, true)) return;
  uint8_t version = Held(0);
  uint8_t method = Held(1);
  if (version != kVersion) {
    HB_LOG_ERROR << "socks5 hello proxy ver:" << EscapeForLog(version);
    ReportFailed();
    return;
  }
  if (method != kMethodNone && method != kMethodPassword) {
    HB_LOG_ERROR << "unsupport enc method:" << EscapeForLog(method);
    ReportFailed();
    return;
  }
  // A proxy may pick username/password although none was offered: it then
  // gets the stored values, empty or not.
  state_ = method == kMethodNone ? kConnectToSend : kAuthToSend;
  buffer_.clear();
  Process(nullptr, 0);
}

void Socks5ClientImpl::SendAuth() {
  std::vector<uint8_t> request{kAuthVersion};
  request.push_back(static_cast<uint8_t>(info_.user.size()));
  Append(request, info_.user.data(), info_.user.size());
  request.push_back(static_cast<uint8_t>(info_.password.size()));
  Append(request, info_.password.data(), info_.password.size());
  SendBytes(std::move(request));
  state_ = kAuthSent;
}

void Socks5ClientImpl::HandleSocks5Auth(const uint8_t* data, size_t len) {
  if (!Buffer(data, len, 2, true)) return;
  uint8_t version = Held(0);
  uint8_t status = Held(1);
  if (version != kAuthVersion || status != 0x00) {
    HB_LOG_ERROR << "socks5 auth ver:" << EscapeForLog(version)
                 << "status:" << EscapeForLog(status);
    ReportFailed();
    return;
  }
  buffer_.clear();
  state_ = kConnectToSend;
  Process(nullptr, 0);
}

void Socks5ClientImpl::SendConnect() {
  std::vector<uint8_t> request{kVersion, kCommandConnect, 0x00};
  std::vector<uint8_t> address = EncodeDestination(info_.host);
  request.insert(request.end(), address.begin(), address.end());
  request.push_back(static_cast<uint8_t>(info_.port >> 8));
  request.push_back(static_cast<uint8_t>(info_.port & 0xff));
  SendBytes(std::move(request));
  state_ = kConnectSent;
}

void Socks5ClientImpl::HandleConnectBussinessServer(const uint8_t* data, size_t len) {
  if (!Buffer(data, len, 4, true)) return;
  uint8_t address_type = Held(3);
  if (address_type == kTypeDomain && buffer_.size() < 5) return;
  size_t whole = ReplyLength(address_type, address_type == kTypeDomain ? Held(4) : 0);
  if (buffer_.size() < whole) return;
  uint8_t version = Held(0);
  uint8_t reply = Held(1);
  if (version != kVersion || reply != 0x00) {
    HB_LOG_ERROR << "connect my server auth ver:" << EscapeForLog(version)
                 << "status:" << EscapeForLog(reply);
    ReportFailed();
    return;
  }
  if (whole == 0) {
    // Without a known length the tunnel's first bytes cannot be told apart.
    HB_LOG_ERROR << "unsupport socks5 address type:" << EscapeForLog(address_type);
    ReportFailed();
    return;
  }
  state_ = kTunnelUp;
  KeepTrailingBytes(buffer_.data() + whole, buffer_.size() - whole);
  ReportConnected();
}

}  // namespace base::net
