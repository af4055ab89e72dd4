#ifndef CORE_THREADING_LOOPER_H_
#define CORE_THREADING_LOOPER_H_

// A looper is a thread's queue of work: the thread that owns it runs the
// queued tasks one after another, in due-time order and, for equal due
// times, in posting order. Any thread may hand it work:
//
//   uint64_t id = looper->PostRunnable([weak = weak_from_this()] {
//     if (auto self = weak.lock()) self->Tick();
//   }, 50);
//   ...
//   looper->RemoveMessage(id);  // drops it if it has not run yet
//
// Task ids count from 1 per looper in the order posts are accepted; 0 means
// nothing was queued (isolate rule, looper quitting, bad delay, empty
// function). A refused task is released at once, unrun.
//
// Always held by std::shared_ptr.
//
// Thread safety: RunOrPost, PostRunnable, PostMsg, RemoveMessage, PostQuit,
// SetWatchdog, Name, IsIsolate and NativeHandle may be called from any
// thread; Run and RunDueMessages only on the looper's own thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "common/include/base_export.h"
#include "common/include/runnable_executor.h"
#include "common/include/support_weak_shared_from_this.h"

namespace base::threading {

class Message;
class Watchdog;

class HB_EXPORT Looper : public base::support_weak_shared_from_this<Looper>,
                         public base::RunnableExecutor {
 public:
  Looper() = default;
  Looper(const Looper&) = default;
  ~Looper() override = default;

  // The looper's name, valid as long as the looper.
  virtual const char* Name() const = 0;
  // The event loop (uv_loop_t*) of a looper thread; null for a looper that
  // has none.
  virtual void* NativeHandle() = 0;
  // Runs the looper on the calling thread until it stops, then runs what is
  // due, closes the native loop and drops what is left.
  virtual void Run() = 0;
  // Runs what is due now and re-arms the wake-up. Looper's thread only.
  virtual void RunDueMessages() = 0;
  // Asks the looper to stop; every later post is refused. Its stop task is
  // the last message the looper accepts.
  virtual void PostQuit() = 0;
  // An isolated looper may not post to the main looper.
  virtual bool IsIsolate() const = 0;
  // Lets `watchdog` time each message of this looper (kept weakly, touched
  // only on the looper's thread).
  virtual void SetWatchdog(std::shared_ptr<Watchdog> watchdog) = 0;
  // Queues a message to run `delay_ms` from now; its id, or 0 when refused.
  virtual uint64_t PostMsg(std::shared_ptr<Message> message, int64_t delay_ms) = 0;
};

}  // namespace base::threading

#endif  // CORE_THREADING_LOOPER_H_
