/*
 * Keeps the state of one HTTP exchange while it is still growing, behind the read-only interface a
 * delegate sees. The client pushes headers and body bytes in and sets the remaining facts one by
 * one; the getters return whatever has been stored so far. Nothing here derives one field from
 * another, apart from the content coding, which is worked out from the headers on demand. There is
 * no lock, so writer and reader must share a thread.
 */
#ifndef CORE_NET_HTTP_RESPONSE_IMPL_H_
#define CORE_NET_HTTP_RESPONSE_IMPL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/net/http_response.h"

namespace base::net {

// The response the client fills while the bytes arrive. Looper-bound: the
// client writes it and its delegate reads it on the client's looper only.
class HttpResponseImpl : public HttpResponse {
 public:
  // Content codings of ContentCoding().
  static constexpr int32_t kCodingUnknown = 255;
  static constexpr int32_t kCodingNone = 0;
  static constexpr int32_t kCodingGzip = 1;
  // Stands for any non-empty coding other than gzip.
  static constexpr int32_t kCodingOther = 254;

  HttpResponseImpl(int status_code, int detail_code);

  int StatusCode() const override { return status_code_; }
  int DetailCode() const override { return detail_code_; }
  const std::string& GetHeader(const std::string& name) const override;
  const std::map<std::string, std::string>& Headers() const override { return headers_; }
  std::unique_ptr<std::vector<uint8_t>> TakeBody() override;
  uint64_t ContentLength() const override { return content_length_; }
  uint64_t ReceivedBodySize() const override { return received_body_size_; }
  // body_ is null before the first append and after TakeBody, which both count as 0 bytes.
  uint64_t BodySize() const override { return body_ ? body_->size() : 0; }
  bool IsComplete() const override { return complete_; }
  std::string RemoteIp() const override { return remote_ip_; }
  std::string RemoteHost() const override { return remote_host_; }
  bool IsRedirected() const override { return redirected_; }
  bool IsConnectionReused() const override { return connection_reused_; }

  // Appends decoded body bytes.
  void AddResponseData(const uint8_t* data, size_t len);
  // Stores the header under its lower-cased name.
  void AddHeader(std::string name, std::string value);
  // kCodingNone, kCodingGzip or kCodingOther from "Content-Encoding", decided once.
  int32_t ContentCoding();

  void set_status_code(int code) { status_code_ = code; }
  void set_detail_code(int code) { detail_code_ = code; }
  void set_complete(bool complete) { complete_ = complete; }
  // AddHeader does not touch this value; the caller has to set it itself when the header arrives.
  void set_content_length(uint64_t length) { content_length_ = length; }
  void set_remote_host(std::string host) { remote_host_ = std::move(host); }
  void set_remote_ip(std::string ip) { remote_ip_ = std::move(ip); }
  void set_redirected(bool redirected) { redirected_ = redirected; }
  void set_connection_reused(bool reused) { connection_reused_ = reused; }

 private:
  bool complete_ = false;
  int status_code_;
  int detail_code_;
  uint64_t content_length_ = 0;
  // Grows with each append and is not lowered by TakeBody: 100 bytes taken and then 50 appended
  // give 150 here and 50 in BodySize().
  uint64_t received_body_size_ = 0;
  std::unique_ptr<std::vector<uint8_t>> body_;
  std::map<std::string, std::string> headers_;
  std::string remote_host_;
  std::string remote_ip_;
  bool redirected_ = false;
  bool connection_reused_ = false;
  // kCodingUnknown marks "not decided yet"; ContentCoding() replaces it and does not return it.
  int32_t content_coding_ = kCodingUnknown;
};

}  // namespace base::net

#endif  // CORE_NET_HTTP_RESPONSE_IMPL_H_
