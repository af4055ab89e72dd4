#ifndef COMMON_UTILS_APP_LIFECYCLE_MANAGER_H_
#define COMMON_UTILS_APP_LIFECYCLE_MANAGER_H_

#include <atomic>
#include <cstdint>

#include "common/include/base_export.h"
#include "common/include/empty_mutex.h"
#include "common/include/state_holder.h"
#include "common/utils/app_lifecycle_util.h"
#include "common/utils/listener_list.h"

// Internal: the lifecycle manager behind the free functions of
// app_lifecycle_util.h. Its state changes only on the initialising thread
// (the state holder needs no lock); the time point and the listeners may be
// touched from any thread.
namespace util::applifecycle {

class HB_EXPORT AppLifecycleInfoManager
    : public base::StateHolder<AppLifecycleState, base::empty_mutex> {
 public:
  AppLifecycleInfoManager();
  ~AppLifecycleInfoManager() override;

  bool AddAppLifecycleListener(IAppLifecycleListener* listener);
  bool RemoveAppLifecycleListener(IAppLifecycleListener* listener);
  void RemoveAllListeners();
  uint64_t GetFrozenLikelyMillisAndReset();

  // The steps of the sleep (event 5) and wake-up (event 6) events.
  void OnSystemSleep();
  void OnSystemWakeUp();

 private:
  static int64_t SteadyNowNs();
  uint64_t MillisSinceTimePoint() const;

  std::atomic<int64_t> time_point_ns_;
  internal::ListenerList<IAppLifecycleListener> listeners_;
};

}  // namespace util::applifecycle

#endif  // COMMON_UTILS_APP_LIFECYCLE_MANAGER_H_
