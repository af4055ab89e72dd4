#include "common/trace/thread_checker.h"

#include <unistd.h>

namespace base {

HDThreadChecker::HDThreadChecker() : thread_id_(static_cast<uint32_t>(gettid())) {}

HDThreadChecker::~HDThreadChecker() = default;

HDThreadChecker& HDThreadChecker::operator=(const HDThreadChecker& other) {
  thread_id_ = other.thread_id_;
  return *this;
}

bool HDThreadChecker::IsCreationThreadCurrent() const {
  return thread_id_ == static_cast<uint32_t>(gettid());
}

}  // namespace base
