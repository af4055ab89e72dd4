#ifndef CORE_THREADING_THREAD_H_
#define CORE_THREADING_THREAD_H_

// A named, joinable thread that runs one function with one argument.
//
//   auto thread = base::threading::CreateThread(
//       [](void* arg) { Work(static_cast<Job*>(arg)); }, &job, "hbp.io");
//   ...
//   thread->Join();
//
// Thread safety: CreateThread may be called from any thread. A Thread object
// is joined or destroyed from any thread except its own (that join would wait
// for itself); Join is safe to call from several threads at once. The static
// helpers describe the calling thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/include/base_export.h"

namespace base::threading {

class HB_EXPORT Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = default;
  Thread& operator=(const Thread&) = default;
  virtual ~Thread();

  // The operating-system thread handle (a pthread_t here).
  virtual void* NativeHandle() = 0;
  // Waits for the thread to end. True at once when it was joined before;
  // false when the wait failed, and the thread then counts as not joined.
  virtual bool Join() = 0;

  // The calling thread's operating-system id as decimal text.
  static std::string CurrentThreadId();
  // The calling thread's handle (pthread_self()).
  static void* CurrentThreadRaw();
  // Always 0: there are no thread ports here.
  static std::uint32_t CurrentThreadPort();
};

// Starts a thread that names itself `name` (when not empty) and calls
// function(argument). Answers an empty pointer, after a level-1 log line,
// when the thread cannot be started; the function is then never called.
HB_EXPORT std::unique_ptr<Thread> CreateThread(std::function<void(void*)> function, void* argument,
                                               const std::string& name);

}  // namespace base::threading

#endif  // CORE_THREADING_THREAD_H_
