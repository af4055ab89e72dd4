#ifndef CORE_THREADING_EVENT_LOOP_H_
#define CORE_THREADING_EVENT_LOOP_H_

// The libuv event loop behind a looper, for the components that create
// libuv handles and requests (file jobs, sockets, name lookups), and libuv's
// error texts for their log lines.
//
// Only a looper thread's looper (a MessageLooperDefault) has an event loop:
// the main looper's native handle is a window and the looper "empty" has
// none, so both answer null here. Handles and requests are created on the
// loop's own thread, after checking for null:
//
//   uv_loop_t* loop = base::threading::EventLoopOf(looper);
//   if (loop == nullptr) { /* fail cleanly: no event loop here */ }
//
// Internal to the library (not exported); tests reach it through the static
// archive. Thread safety: every function may be called from any thread.

#include <uv.h>

#include <memory>
#include <string>

#include "core/threading/looper.h"

namespace base::threading {

// ---- Error texts ----

// libuv's name of code ("ENOENT"), "nullptr" when it has none.
std::string UvErrorName(int code);
// libuv's text of code ("no such file or directory"), "nullptr" when it has
// none.
std::string UvErrorText(int code);
// Name followed by libuv's text in parentheses:
// "ENOENT(no such file or directory)".
std::string UvErrorMessage(int code);

// ---- Loopers and event loops ----

// Whether looper is a looper thread's looper, whose NativeHandle is an
// event loop.
bool HasEventLoop(Looper* looper);
// The event loop of looper; null for an empty pointer, the main looper and
// "empty". Use it only on that looper's thread.
uv_loop_t* EventLoopOf(Looper* looper);
inline uv_loop_t* EventLoopOf(const std::shared_ptr<Looper>& looper) {
  return EventLoopOf(looper.get());
}
// The event loop of the calling thread's looper; null on a thread without a
// looper thread's looper.
uv_loop_t* CurrentEventLoop();

}  // namespace base::threading

#endif  // CORE_THREADING_EVENT_LOOP_H_
