#ifndef CORE_THREADING_WATCHDOG_H_
#define CORE_THREADING_WATCHDOG_H_

// The looper watchdog: pings watched loopers and tells host monitors about
// blocked loopers, late answers and slow messages. It only reports.
//
// A looper that was given a watchdog (Looper::SetWatchdog) calls
// OnMessageBeforeRun and OnMessageAfterRun on its own thread around every
// message it runs from its queue; a looper without one pays nothing.
//
// Thread safety: AddMonitor, RemoveMonitor, SetConfig and SetEnabled may be
// called from any thread; the two hooks are called by loopers on their own
// threads. Monitors are called on the watchdog's own thread.

#include <cstdint>
#include <memory>

#include "common/include/base_export.h"
#include "common/include/support_weak_shared_from_this.h"

namespace base::threading {

class HB_EXPORT Watchdog : public base::support_weak_shared_from_this<Watchdog> {
 public:
  // All values in milliseconds; raised to their minimums when applied.
  struct HB_EXPORT Config {
    Config() = default;
    Config(const Config&) = default;
    Config& operator=(const Config&) = default;
    Config& operator=(Config&&) = default;

    uint64_t slow_threshold = 200;  // minimum 200
    uint64_t hang_timeout = 200;    // minimum 200
    uint64_t ping_interval = 200;   // minimum 100
  };

  // Implemented by the host; called on the watchdog's thread.
  class HB_EXPORT Monitor : public base::support_weak_shared_from_this<Monitor> {
   public:
    virtual ~Monitor() = default;
    virtual void OnBlocked(int32_t looper_id) = 0;
    virtual void OnLateResponse(int32_t looper_id, uint64_t elapsed_ms) = 0;
    virtual void OnSlowMessage(int32_t looper_id, const char* name, uint64_t elapsed_ms) = 0;
  };

  virtual ~Watchdog() = default;

  virtual void AddMonitor(int32_t looper_id, std::shared_ptr<Monitor> monitor) = 0;
  virtual void RemoveMonitor(int32_t looper_id, std::shared_ptr<Monitor> monitor) = 0;
  virtual void SetConfig(int32_t looper_id, std::unique_ptr<Config> config) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // Called by a looper on its own thread around each message it runs.
  virtual void OnMessageBeforeRun(uint64_t task_id, const char* name) = 0;
  virtual void OnMessageAfterRun(uint64_t task_id, const char* name) = 0;
};

}  // namespace base::threading

#endif  // CORE_THREADING_WATCHDOG_H_
