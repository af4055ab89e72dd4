#ifndef COMMON_INCLUDE_FUTURE_EXCEPTION_H_
#define COMMON_INCLUDE_FUTURE_EXCEPTION_H_

// The one exception type the futures layer catches: a continuation that
// throws it (or receives it, as the time-out error) hands it down the chain
// of Then calls instead of ending the process.

#include <exception>
#include <string>
#include <utility>

#include "common/include/base_export.h"

namespace base::future {

class HB_EXPORT FutureExecption : public std::exception {
 public:
  explicit FutureExecption(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The message of the time-out error.
inline constexpr char kFutureTimeoutMessage[] = "Future call timeout!";

}  // namespace base::future

#endif  // COMMON_INCLUDE_FUTURE_EXCEPTION_H_
