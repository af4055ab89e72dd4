#ifndef EXAMPLES_MAIN_THREAD_PUMP_H_
#define EXAMPLES_MAIN_THREAD_PUMP_H_

// The example host's own message loop on its main thread, which drives the
// main looper, and its answer to Ctrl-C: the first SIGINT or SIGTERM marks
// the session interrupted, so every wait returns and the session goes
// straight to its clean-up (peers stopped, child gone, loopers and logger
// stopped); a second one ends the process at once.
//
// Main thread only, apart from the signal handler.

#include <chrono>
#include <functional>
#include <memory>

#include "core/threading/looper.h"

namespace example {

void InstallInterruptHandlers();
bool Interrupted();

// Pumps the main thread's messages until `done` answers true, the time-out
// passes or the session is interrupted; calls `tick` (when given) about
// every 50 ms meanwhile. Answers done().
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               const std::function<void()>& tick = nullptr);

// Wakes the main thread's pump, so that a waiting PumpUntil tests its
// condition now rather than at its next slice. Any thread; call it after
// making a condition true.
void WakeMainThread();

// Runs `task` on `looper`'s thread and pumps until it has run; false when
// it did not run (refused, interrupted, or not within the wait).
bool RunOnLooper(const std::shared_ptr<base::threading::Looper>& looper,
                 const std::function<void()>& task);

// What every network step waits at most for one answer.
inline constexpr std::chrono::seconds kStepWait{60};

}  // namespace example

#endif  // EXAMPLES_MAIN_THREAD_PUMP_H_
