#include "core/net/dns_result.h"

#include "core/net/connection_err_code.h"

namespace base::net {

const std::string& DnsResult::FirstIp() const {
  static const std::string* const kNone = new std::string();
  return addresses.empty() ? *kNone : addresses.front().ip;
}

DnsResult DnsFailedWithoutDetail() {
  DnsResult result;
  result.error = static_cast<int32_t>(ConnectionErrCode::DnsFailed);
  result.detail_error = kNoUvDetail;
  return result;
}

}  // namespace base::net
