#ifndef COMMON_INCLUDE_ERROR_HOLDER_H_
#define COMMON_INCLUDE_ERROR_HOLDER_H_

// The last error code of an object together with its text, guarded by a
// mutex so that the two always change together. The owner may override
// SetError (to log the new code, say) and calls this version from it.
//
// Thread safety: SetError, ErrorCode, ErrorText and LastError take the mutex
// and may be called from any thread. error_mutex() lets the owner read code
// and text in one step.

#include <mutex>
#include <string>
#include <utility>

namespace base {

template <typename Code, typename Mutex = std::mutex>
class ErrorHolder {
 public:
  ErrorHolder() = default;
  ErrorHolder(const ErrorHolder&) = delete;
  ErrorHolder& operator=(const ErrorHolder&) = delete;
  virtual ~ErrorHolder() = default;

  // Stores code and text; returns the code stored before. A null text is
  // stored as empty.
  virtual Code SetError(Code code, const char* text) {
    std::lock_guard<Mutex> lock(error_mutex_);
    error_text_ = text ? text : "";
    Code previous = error_code_;
    error_code_ = code;
    return previous;
  }

  Code ErrorCode() {
    std::lock_guard<Mutex> lock(error_mutex_);
    return error_code_;
  }

  std::string ErrorText() {
    std::lock_guard<Mutex> lock(error_mutex_);
    return error_text_;
  }

  // Code and text read together.
  std::pair<Code, std::string> LastError() {
    std::lock_guard<Mutex> lock(error_mutex_);
    return {error_code_, error_text_};
  }

 protected:
  Mutex& error_mutex() { return error_mutex_; }

 private:
  static_assert(sizeof(Code) == 4, "the code is stored as 32 bits");

  Code error_code_{};
  std::string error_text_;
  Mutex error_mutex_;
};

}  // namespace base

#endif  // COMMON_INCLUDE_ERROR_HOLDER_H_
