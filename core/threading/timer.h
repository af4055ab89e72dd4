#ifndef CORE_THREADING_TIMER_H_
#define CORE_THREADING_TIMER_H_

// A one-shot or repeating timer made of delayed tasks on a looper: each
// firing is one post with the interval as its delay, so the callback runs on
// the looper's thread, in queue order with the looper's other work.
//
//   std::unique_ptr<Timer> timer = CreateTimer([this] { SendPing(); });
//   timer->Start(30000, true);  // every 30 s, the first time after 30 s
//   ...
//   timer.reset();              // stops it; no callback follows
//
// A repeating timer's interval is at least 10 ms (smaller ones are raised,
// with a level-1 line); a one-shot timer keeps any interval, 0 included. The
// next firing of a repeating timer is queued before its callback runs, so
// the period is measured from the start of one firing to the next.
//
// Thread safety: Start and Stop belong on the timer's looper thread; the
// timer may be destroyed on any thread, after which the callback is not
// called again (unless it is running at that moment on the looper thread).

#include <cstdint>
#include <functional>
#include <memory>

#include "common/include/base_export.h"
#include "core/threading/looper.h"

namespace base::threading {

class HB_EXPORT Timer {
 public:
  Timer() = default;
  Timer(const Timer&) = default;
  Timer& operator=(const Timer&) = default;
  virtual ~Timer() = default;

  // (Re)starts the timer; a running timer is restarted.
  virtual void Start(uint64_t interval_ms, bool repeat) = 0;
  // Removes the pending firing.
  virtual void Stop() = 0;
};

// A stopped timer on the calling thread's looper. On a thread without a
// looper the timer refuses to start and never fires.
HB_EXPORT std::unique_ptr<Timer> CreateTimer(std::function<void()> callback);
// A stopped timer on `looper` (an empty pointer: as above).
HB_EXPORT std::unique_ptr<Timer> CreateTimer(std::shared_ptr<Looper> looper,
                                             std::function<void()> callback);

}  // namespace base::threading

#endif  // CORE_THREADING_TIMER_H_
