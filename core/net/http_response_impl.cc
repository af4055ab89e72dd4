/*
 * Accumulates the headers and body of one response and hands them to readers. Header names pass
 * through the same lower-casing on the way in and on lookup, so the map needs one exact search.
 * Body bytes collect in a buffer that a reader can take away between appends.
 */
#include "core/net/http_response_impl.h"

#include "common/log/logging.h"
#include "common/utils/convert_util.h"

namespace base::net {
namespace {

constexpr size_t kLargeBodyLen = 2097153;  // more than 2 MiB

}  // namespace

HttpResponseImpl::HttpResponseImpl(int status_code, int detail_code)
    : status_code_(status_code), detail_code_(detail_code) {}

const std::string& HttpResponseImpl::GetHeader(const std::string& name) const {
  static const std::string kEmpty;
  auto it = headers_.find(util::convert::ToLower(name.c_str()));
  return it == headers_.end() ? kEmpty : it->second;
}

// Leaves body_ null, so a second call returns null until AddResponseData allocates a new buffer.
std::unique_ptr<std::vector<uint8_t>> HttpResponseImpl::TakeBody() { return std::move(body_); }

void HttpResponseImpl::AddResponseData(const uint8_t* data, size_t len) {
  if (!body_) body_ = std::make_unique<std::vector<uint8_t>>();
  body_->insert(body_->end(), data, data + len);
  received_body_size_ += len;
  // Only logs: the bytes stay buffered, and the line repeats on each append while the buffer
  // remains this large.
  if (body_->size() >= kLargeBodyLen) {
    HB_LOG_FAULT << "response_data to pick len too large:" << body_->size();
  }
}

void HttpResponseImpl::AddHeader(std::string name, std::string value) {
  headers_[util::convert::ToLower(name.c_str())] = std::move(value);
}

int32_t HttpResponseImpl::ContentCoding() {
  // The first answer sticks, so the headers must be in before the first call.
  if (content_coding_ != kCodingUnknown) return content_coding_;
  const std::string& encoding = GetHeader("Content-Encoding");
  if (encoding.empty()) {
    content_coding_ = kCodingNone;
  } else if (encoding == "gzip") {
    content_coding_ = kCodingGzip;
  } else {
    content_coding_ = kCodingOther;
  }
  return content_coding_;
}

}  // namespace base::net
