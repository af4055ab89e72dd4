#ifndef COMMON_TRACE_THREAD_CHECKER_H_
#define COMMON_TRACE_THREAD_CHECKER_H_

#include <cstdint>

#include "common/include/base_export.h"

// Remembers the thread that made it, for objects that may only be used on
// their creating thread:
//
//   HDThreadChecker checker_;
//   ...
//   if (!checker_.IsCreationThreadCurrent()) return;
//
// Thread-safe for queries: any thread may ask while no one assigns to it.
namespace base {

class HB_EXPORT HDThreadChecker {
 public:
  HDThreadChecker();
  ~HDThreadChecker();
  HDThreadChecker(const HDThreadChecker& other) = default;
  HDThreadChecker& operator=(const HDThreadChecker& other);

  // True on the thread that constructed this checker (or the one it was
  // copied from).
  bool IsCreationThreadCurrent() const;

 private:
  uint32_t thread_id_;
};

}  // namespace base

#endif  // COMMON_TRACE_THREAD_CHECKER_H_
