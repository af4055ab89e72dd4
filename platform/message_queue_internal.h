#ifndef PLATFORM_MESSAGE_QUEUE_INTERNAL_H_
#define PLATFORM_MESSAGE_QUEUE_INTERNAL_H_

// The calling thread's message queue (message_window.cc) as the thread quit
// message (thread_quit.cc) reaches it: the quit is part of the queue, since
// it wakes the pump and stops it before the messages behind it.
//
// Thread safety: each acts on the calling thread's own queue.

namespace platform::window::internal {

void PostQuitToCurrentQueue(int exit_code);
// True (and the code) when a quit was posted; the quit is taken.
bool TakeQuitFromCurrentQueue(int& exit_code);

}  // namespace platform::window::internal

#endif  // PLATFORM_MESSAGE_QUEUE_INTERNAL_H_
