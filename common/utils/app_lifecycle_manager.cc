#include "common/utils/app_lifecycle_manager.h"

#include "common/log/logging.h"
#include "common/utils/time_source.h"

namespace util::applifecycle {

AppLifecycleInfoManager::AppLifecycleInfoManager()
    : StateHolder(kAppLifecycleStateInitial), time_point_ns_(SteadyNowNs()) {}

AppLifecycleInfoManager::~AppLifecycleInfoManager() = default;

bool AppLifecycleInfoManager::AddAppLifecycleListener(IAppLifecycleListener* listener) {
  if (listener == nullptr) {
    HB_LOG_FAULT << "listener is null";
    return false;
  }
  return listeners_.Add(listener);
}

bool AppLifecycleInfoManager::RemoveAppLifecycleListener(IAppLifecycleListener* listener) {
  return listeners_.Remove(listener);
}

void AppLifecycleInfoManager::RemoveAllListeners() { listeners_.Clear(); }

uint64_t AppLifecycleInfoManager::GetFrozenLikelyMillisAndReset() {
  int64_t now = SteadyNowNs();
  int64_t then = time_point_ns_.exchange(now);
  return now > then ? static_cast<uint64_t>(now - then) / 1000000 : 0;
}

void AppLifecycleInfoManager::OnSystemSleep() {
  if (SetState(kAppLifecycleStateSuspended) == kAppLifecycleStateSuspended) return;
  time_point_ns_ = SteadyNowNs();
  listeners_.Notify([](IAppLifecycleListener* listener) { listener->OnAppSuspended(); });
}

void AppLifecycleInfoManager::OnSystemWakeUp() {
  if (SetState(kAppLifecycleStateResumed) == kAppLifecycleStateResumed) return;
  uint64_t frozen_ms = MillisSinceTimePoint();
  listeners_.Notify(
      [frozen_ms](IAppLifecycleListener* listener) { listener->OnAppResumed(frozen_ms); });
}

int64_t AppLifecycleInfoManager::SteadyNowNs() {
  timespec now = util::time::internal::SteadyNow();
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

uint64_t AppLifecycleInfoManager::MillisSinceTimePoint() const {
  int64_t now = SteadyNowNs();
  int64_t then = time_point_ns_.load();
  return now > then ? static_cast<uint64_t>(now - then) / 1000000 : 0;
}

}  // namespace util::applifecycle
