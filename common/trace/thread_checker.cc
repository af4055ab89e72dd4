/*
 * Keeps the constructing thread's id as a uint32_t and compares it with the caller's. Assignment
 * takes over the other checker's thread, not the assigning one.
 */
#include "common/trace/thread_checker.h"

#include "platform/current_thread.h"

namespace base {

HDThreadChecker::HDThreadChecker()
    : thread_id_(static_cast<uint32_t>(platform::CurrentThreadId())) {}

HDThreadChecker::~HDThreadChecker() = default;

HDThreadChecker& HDThreadChecker::operator=(const HDThreadChecker& other) {
  thread_id_ = other.thread_id_;
  return *this;
}

bool HDThreadChecker::IsCreationThreadCurrent() const {
  return thread_id_ == static_cast<uint32_t>(platform::CurrentThreadId());
}

}  // namespace base
