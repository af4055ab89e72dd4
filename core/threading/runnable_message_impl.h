#ifndef CORE_THREADING_RUNNABLE_MESSAGE_IMPL_H_
#define CORE_THREADING_RUNNABLE_MESSAGE_IMPL_H_

// A message that runs a function. Its name is the run-time type name of the
// wrapped callable as RTTI reports it (the compiler's mangled name of a
// lambda's type here), or that of void for an empty function. The name
// points into the type information, so naming a message allocates nothing.
//
// Thread safety: as Message.

#include <functional>
#include <utility>

#include "common/include/base_export.h"
#include "core/threading/message.h"

namespace base::threading {

class HB_EXPORT RunnableMessageImpl : public Message {
 public:
  explicit RunnableMessageImpl(std::function<void()> function)
      : name_(function.target_type().name()), function_(std::move(function)) {}

  int32_t What() override { return -1; }
  void* Data() override { return nullptr; }
  // Calls the function; an empty one throws std::bad_function_call (loopers
  // refuse empty functions before they get here).
  void Run() override { function_(); }
  const char* Name() override { return name_; }

 private:
  const char* name_;
  std::function<void()> function_;
};

}  // namespace base::threading

#endif  // CORE_THREADING_RUNNABLE_MESSAGE_IMPL_H_
