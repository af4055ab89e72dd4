#ifndef COMMON_INCLUDE_FUTURE_VALUE_H_
#define COMMON_INCLUDE_FUTURE_VALUE_H_

// The outcome a continuation receives: nothing, an exception or a value.
// Movable, not copyable; moving leaves the source empty.
//
//   void OnReply(base::future::FutureValue<std::string>&& reply) {
//     try {
//       Use(reply.Get());
//     } catch (const base::future::FutureExecption& e) {
//       HB_LOG_WARNING << e.what();  // "Future call timeout!", for one
//     }
//   }
//
// Thread safety: none; one owner at a time.

#include <cstdint>
#include <exception>
#include <utility>

namespace base::future {

template <typename T>
class FutureValue {
 public:
  // What Get throws on an empty outcome.
  class UninitializedTryException : public std::exception {
   public:
    const char* what() const noexcept override { return "uninitialized future value"; }
  };

  enum Tag : int32_t { kEmpty = 0, kException = 1, kValue = 2 };

  FutureValue() = default;
  explicit FutureValue(T value) : tag_(kValue), payload_(new T(std::move(value))) {}
  static FutureValue FromException(std::exception_ptr error) {
    FutureValue outcome;
    outcome.tag_ = kException;
    outcome.payload_ = new std::exception_ptr(std::move(error));
    return outcome;
  }

  FutureValue(FutureValue&& other) noexcept
      : tag_(std::exchange(other.tag_, kEmpty)), payload_(std::exchange(other.payload_, nullptr)) {}
  FutureValue& operator=(FutureValue&& other) noexcept {
    if (this != &other) {
      Reset();
      tag_ = std::exchange(other.tag_, kEmpty);
      payload_ = std::exchange(other.payload_, nullptr);
    }
    return *this;
  }
  FutureValue(const FutureValue&) = delete;
  FutureValue& operator=(const FutureValue&) = delete;
  ~FutureValue() { Reset(); }

  Tag tag() const { return tag_; }
  bool IsEmpty() const { return tag_ == kEmpty; }
  bool HasException() const { return tag_ == kException; }
  bool HasValue() const { return tag_ == kValue; }

  // The value, moved out (the outcome keeps a moved-from T); rethrows a
  // stored exception; throws UninitializedTryException when empty.
  T Get() {
    if (tag_ == kValue) return std::move(*static_cast<T*>(payload_));
    if (tag_ == kException) std::rethrow_exception(*static_cast<std::exception_ptr*>(payload_));
    throw UninitializedTryException();
  }

  // The stored exception; empty unless HasException.
  std::exception_ptr exception() const {
    return tag_ == kException ? *static_cast<std::exception_ptr*>(payload_) : nullptr;
  }

  // Frees the payload; the outcome is empty afterwards.
  void Reset() {
    if (tag_ == kValue) delete static_cast<T*>(payload_);
    if (tag_ == kException) delete static_cast<std::exception_ptr*>(payload_);
    tag_ = kEmpty;
    payload_ = nullptr;
  }

 private:
  Tag tag_ = kEmpty;
  void* payload_ = nullptr;  // a T for kValue, a std::exception_ptr for kException
};

// A void outcome holds a value unless it holds an exception.
template <>
class FutureValue<void> {
 public:
  class UninitializedTryException : public std::exception {
   public:
    const char* what() const noexcept override { return "uninitialized future value"; }
  };

  enum Tag : int32_t { kException = 0, kValue = 1 };

  FutureValue() = default;
  static FutureValue FromException(std::exception_ptr error) {
    FutureValue outcome;
    outcome.tag_ = kException;
    outcome.error_ = std::move(error);
    return outcome;
  }

  FutureValue(FutureValue&& other) noexcept
      : tag_(std::exchange(other.tag_, kValue)), error_(std::exchange(other.error_, nullptr)) {}
  FutureValue& operator=(FutureValue&& other) noexcept {
    if (this != &other) {
      tag_ = std::exchange(other.tag_, kValue);
      error_ = std::exchange(other.error_, nullptr);
    }
    return *this;
  }
  FutureValue(const FutureValue&) = delete;
  FutureValue& operator=(const FutureValue&) = delete;
  ~FutureValue() = default;

  Tag tag() const { return tag_; }
  bool HasException() const { return tag_ == kException; }
  bool HasValue() const { return tag_ == kValue; }

  // Returns for a value; rethrows a stored exception.
  void Get() const {
    if (tag_ == kValue) return;
    if (error_) std::rethrow_exception(error_);
    throw UninitializedTryException();
  }

  std::exception_ptr exception() const { return error_; }

  // Back to the default: a value.
  void Reset() {
    tag_ = kValue;
    error_ = nullptr;
  }

 private:
  Tag tag_ = kValue;
  std::exception_ptr error_;
};

}  // namespace base::future

#endif  // COMMON_INCLUDE_FUTURE_VALUE_H_
