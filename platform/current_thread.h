#ifndef PLATFORM_CURRENT_THREAD_H_
#define PLATFORM_CURRENT_THREAD_H_

#include <sys/types.h>

#include <string>

// The calling thread as the kernel knows it: its id and its name.
//
// Any thread, about itself; keeps no state.
namespace platform {

// The kernel's id of the calling thread (gettid): what log lines, thread
// checkers and /proc/self/task name it by.
pid_t CurrentThreadId();

// Names the calling thread for debuggers and /proc (pthread_setname_np).
// The kernel keeps 15 bytes, so a longer name is cut back to a UTF-8
// character boundary first (KernelThreadName).
void SetCurrentThreadName(const std::string& name);

// The part of `name` that the kernel keeps: at most 15 bytes, no character
// split.
std::string KernelThreadName(const std::string& name);

}  // namespace platform

#endif  // PLATFORM_CURRENT_THREAD_H_
