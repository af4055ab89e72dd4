#ifndef PLATFORM_THREAD_QUIT_H_
#define PLATFORM_THREAD_QUIT_H_

#include "common/include/base_export.h"

// The quit message of a thread's message loop: posting it asks the loop that
// the calling thread pumps to end with the exit code. Only the calling
// thread's own loop sees it.
namespace platform {

HB_EXPORT void PostQuitMessage(int exit_code);
// True (and the code) once a quit message was posted on this thread; the
// message is taken.
HB_EXPORT bool TakeQuitMessage(int& exit_code);

}  // namespace platform

#endif  // PLATFORM_THREAD_QUIT_H_
