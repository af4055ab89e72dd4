/*
 * Forwards both calls to the calling thread's message queue, which holds the pending quit.
 */
#include "platform/thread_quit.h"

#include "platform/message_queue_internal.h"

namespace platform {

void PostQuitMessage(int exit_code) { window::internal::PostQuitToCurrentQueue(exit_code); }

bool TakeQuitMessage(int& exit_code) {
  return window::internal::TakeQuitFromCurrentQueue(exit_code);
}

}  // namespace platform
