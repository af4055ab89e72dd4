#ifndef CORE_NET_HTTP_RESPONSE_H_
#define CORE_NET_HTTP_RESPONSE_H_

// What the HTTP client reports to its delegate: status, headers, the body
// received so far and facts about the exchange. The client makes one
// response per attempt and owns it; a delegate sees it only during its
// callbacks, on the client's looper, and may take the body out piece by
// piece there.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/include/base_export.h"

namespace base::net {

class HB_EXPORT HttpResponse {
 public:
  HttpResponse() = default;
  HttpResponse(const HttpResponse&) = default;
  HttpResponse& operator=(const HttpResponse&) = default;
  virtual ~HttpResponse() = default;

  // The HTTP status; once the exchange has ended, its completion code.
  virtual int StatusCode() const = 0;
  // 0 after a complete message, otherwise the failure's detail.
  virtual int DetailCode() const = 0;
  // The value of the header of this name in any letter case; empty when absent.
  virtual const std::string& GetHeader(const std::string& name) const = 0;
  // Every header received, names in lower case; a later one replaces an earlier.
  virtual const std::map<std::string, std::string>& Headers() const = 0;
  // Moves the buffered (decoded) body out; empty when nothing is buffered.
  virtual std::unique_ptr<std::vector<uint8_t>> TakeBody() = 0;
  // The "content-length" header's value, 0 when absent.
  virtual uint64_t ContentLength() const = 0;
  // Every body byte received so far, taken ones included.
  virtual uint64_t ReceivedBodySize() const = 0;
  // Bytes now in the buffer.
  virtual uint64_t BodySize() const = 0;
  // The exchange has ended, successfully or not.
  virtual bool IsComplete() const = 0;
  // The address connected to (the proxy's when one is used).
  virtual std::string RemoteIp() const = 0;
  virtual std::string RemoteHost() const = 0;
  // A redirect was followed before this response ended.
  virtual bool IsRedirected() const = 0;
  // The request went out on a connection that was already up.
  virtual bool IsConnectionReused() const = 0;
};

}  // namespace base::net

#endif  // CORE_NET_HTTP_RESPONSE_H_
