#ifndef CORE_THREADING_CURRENT_LOOPER_H_
#define CORE_THREADING_CURRENT_LOOPER_H_

// Which looper the calling thread runs, and which looper is the process-wide
// main looper, as the queue needs to know them on every post (the isolate
// rule, RunOrPost's inline case, WakeUp's choice between the timer and the
// cross-thread wake-up). Both are plain pointers read without a lock, so the
// hot path never touches the looper set's mutex.
//
// Who fills them in:
// - The process-wide looper set (LooperThread) binds each thread's looper
//   when it stores the thread's "base.threading.looper_thread" record
//   (SetCurrentThreadLooper), unbinds it when the record goes, and publishes
//   the main looper on InitializeLoopers / clears it on UnInitializeLoopers
//   (SetMainLooper). LooperThread::CurrentLooper and IsCurrentLooper should
//   answer from CurrentThreadLooper so the two can never disagree.
// - MessageLooperImpl::Run binds its looper for the duration of Run (and
//   restores what was bound before), so a looper driven by a thread outside
//   the set, as in tests, behaves the same.
//
// Internal to the library. Thread safety: the current binding is per thread;
// the main looper pointer is atomic and only ever compared, never
// dereferenced.

#include "core/threading/looper.h"

namespace base::threading::internal {

// The calling thread's looper; null on a thread without one.
Looper* CurrentThreadLooper();
void SetCurrentThreadLooper(Looper* looper);

// Binds `looper` to the calling thread while it lives.
class ScopedCurrentLooper {
 public:
  explicit ScopedCurrentLooper(Looper* looper) : previous_(CurrentThreadLooper()) {
    SetCurrentThreadLooper(looper);
  }
  ~ScopedCurrentLooper() { SetCurrentThreadLooper(previous_); }
  ScopedCurrentLooper(const ScopedCurrentLooper&) = delete;
  ScopedCurrentLooper& operator=(const ScopedCurrentLooper&) = delete;

 private:
  Looper* previous_;
};

// Identity of the main looper (id 1); null while the set is not initialised.
const Looper* MainLooper();
void SetMainLooper(const Looper* looper);

}  // namespace base::threading::internal

#endif  // CORE_THREADING_CURRENT_LOOPER_H_
