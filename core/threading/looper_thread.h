#ifndef CORE_THREADING_LOOPER_THREAD_H_
#define CORE_THREADING_LOOPER_THREAD_H_

// The process-wide set of loopers, reached by id:
//
//   1 "main"                 the thread that called InitializeLoopers; driven
//                            by that thread's window-message pump
//   2 prefix + ".io"           looper threads, each running a libuv loop
//   3 prefix + ".worker"
//   4 prefix + ".file"
//   5 prefix + ".isolatework"  isolated: may not post to main
//   (prefix + ".watchdog", the watchdog's thread, has no id)
//
//   base::threading::LooperThread::InitializeLoopers("hbp");  // UI thread
//   LooperThread::IOLooper()->PostRunnable([] { ... }, 0);
//   ...
//   LooperThread::UnInitializeLoopers();                       // at shutdown
//
// Before InitializeLoopers, after UnInitializeLoopers and for ids other than
// 1 to 5 the lookups answer the looper named "empty", which drops every task
// and answers task id 0. CurrentLooper answers an empty pointer on a thread
// that has no looper.
//
// Thread safety: every static function may be called from any thread;
// InitializeLoopers belongs on the host's user-interface thread, which must
// then pump window messages (platform/message_window.h) for the main looper
// to run anything. A LooperThread object is the set's own; callers only read
// it.

#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "core/threading/looper.h"
#include "core/threading/watchdog.h"

namespace base::threading {

class HB_EXPORT LooperThread {
 public:
  LooperThread() = default;
  LooperThread(const LooperThread&) = default;
  LooperThread& operator=(const LooperThread&) = default;
  virtual ~LooperThread();

  // The thread's operating-system handle (a pthread_t here).
  virtual void* NativeHandle() const = 0;
  // Waits for the thread to end; nothing for the initialising thread's form.
  virtual void Join() = 0;
  // The thread's id in decimal.
  virtual std::string ThreadId() const = 0;
  virtual std::shared_ptr<Looper> GetLooper() const = 0;

  // Builds the set with `prefix` before each thread's name; returns when
  // every looper thread runs its looper. Nothing when already initialised.
  // If a thread cannot be started, logs, stops what it started and leaves
  // the set uninitialised.
  static void InitializeLoopers(const std::string& prefix);
  // Asks every looper to quit, joins every looper thread but the calling one,
  // then the watchdog thread. Nothing when not initialised. The main
  // looper's window goes on its thread's next pump.
  static void UnInitializeLoopers();

  // Gives the calling thread a window-driven looper named "main" unless it
  // has a looper; a main looper left quitting by UnInitializeLoopers is
  // finished (due tasks run, window destroyed) and replaced.
  static void EnsureInitializedForCurrentThread();
  static bool IsInitializedForCurrentThread();

  // The calling thread's looper; empty on a thread without one.
  static std::shared_ptr<Looper> CurrentLooper();
  // The looper of id 1 to 5, else the empty looper. Never empty.
  static std::shared_ptr<Looper> LooperById(int id);
  static std::shared_ptr<Looper> MainLooper() { return LooperById(1); }
  static std::shared_ptr<Looper> IOLooper() { return LooperById(2); }
  static std::shared_ptr<Looper> WorkerLooper() { return LooperById(3); }
  static std::shared_ptr<Looper> FileLooper() { return LooperById(4); }
  static std::shared_ptr<Looper> IsolateWorkerLooper() { return LooperById(5); }
  // The set's thread of that id; null when absent or not initialised. Valid
  // until UnInitializeLoopers.
  static const LooperThread* LooperThreadById(int id);
  // The id of the looper, 0 when it is not one of the set.
  static int IdFromLooper(const std::shared_ptr<Looper>& looper);
  // Whether `looper` is the calling thread's (two empty pointers match).
  static bool IsCurrentLooper(const std::shared_ptr<Looper>& looper);
  // The set's watchdog; empty when not initialised.
  static std::shared_ptr<Watchdog> GetWatchdog();
  // Wakes loopers 1 to 5 with an empty task (inline on the caller's own).
  static void WakeupLooper();
};

}  // namespace base::threading

#endif  // CORE_THREADING_LOOPER_THREAD_H_
