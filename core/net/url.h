#ifndef CORE_NET_URL_H_
#define CORE_NET_URL_H_

#include <memory>
#include <string>

#include "common/include/base_export.h"

namespace base::net {

// The parsed form of an absolute http or https URL. Built once by From and
// immutable afterwards, so any thread may read it.
class HB_EXPORT URL {
 public:
  URL() = default;
  URL(const URL&) = default;
  URL& operator=(const URL&) = default;
  virtual ~URL() = default;

  // Never empty: a text that cannot be used gives IsSecure() == -1.
  static std::unique_ptr<URL> From(const std::string& text);

  virtual const std::string& Scheme() const = 0;
  // 1 https, 0 http, -1 rejected text or unsupported scheme.
  virtual int IsSecure() const = 0;
  virtual const std::string& Host() const = 0;
  // The explicit port, else 443 or 80; 0 when the text was rejected.
  virtual int Port() const = 0;
  virtual const std::string& Path() const = 0;
  // From the path's first character to the end (query and fragment
  // included); "/" without a path.
  virtual const std::string& PathAndQuery() const = 0;
  virtual const std::string& Query() const = 0;
  // The text exactly as given to From.
  virtual const std::string& ToString() const = 0;
};

}  // namespace base::net

#endif  // CORE_NET_URL_H_
