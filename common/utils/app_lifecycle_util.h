#ifndef COMMON_UTILS_APP_LIFECYCLE_UTIL_H_
#define COMMON_UTILS_APP_LIFECYCLE_UTIL_H_

#include <cstdint>

#include "common/include/base_export.h"

// Tells the host when the machine goes to sleep and wakes up, and how long
// the process was frozen meanwhile.
//
// Thread rules: InitializeAppLifecycleManager and
// UninitializeAppLifecycleManager run on one thread, the "initialising
// thread"; it must pump its window messages (platform/message_window.h),
// and every listener call happens there, inside that pump. The other
// functions may be called from any thread. A listener removed from another
// thread is never called once RemoveAppLifecycleListener has returned.
namespace util::applifecycle {

enum AppLifecycleState : int32_t {
  kAppLifecycleStateInitial = 0,  // no event seen yet
  kAppLifecycleStateResumed = 1,
  kAppLifecycleStateSuspended = 2,
};

// Implemented by the host; the manager does not own listeners, which must
// stay valid until removed or until the manager is uninitialised.
class IAppLifecycleListener {
 public:
  // The system woke up; frozen_ms is the time since the last suspend (or the
  // last reset of the frozen time) on the steady clock.
  virtual void OnAppResumed(uint64_t frozen_ms) = 0;
  // The system is going to sleep.
  virtual void OnAppSuspended() = 0;
  // Never called by the manager.
  virtual void OnSuspend() {}

 protected:
  ~IAppLifecycleListener() = default;
};

HB_EXPORT void InitializeAppLifecycleManager();
HB_EXPORT void UninitializeAppLifecycleManager();
// False without a manager, for null (logged) and for a listener already
// registered.
HB_EXPORT bool AddAppLifecycleListener(IAppLifecycleListener* listener);
// False without a manager or when the listener is not registered.
HB_EXPORT bool RemoveAppLifecycleListener(IAppLifecycleListener* listener);
// kAppLifecycleStateInitial without a manager.
HB_EXPORT AppLifecycleState GetCurrentAppLifecycleState();
// Milliseconds since the last suspend or reset, then resets to now; 0
// without a manager.
HB_EXPORT uint64_t GetCurrentFrozenLikelyMillisAndReset();
// Not implemented on any platform: always false, with a log line.
HB_EXPORT bool IsSuspended();

}  // namespace util::applifecycle

#endif  // COMMON_UTILS_APP_LIFECYCLE_UTIL_H_
