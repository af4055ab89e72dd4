#ifndef CORE_THREADING_WATCHDOG_IMPL_H_
#define CORE_THREADING_WATCHDOG_IMPL_H_

// The watchdog of the process-wide looper set. It runs on its own looper
// (the ".watchdog" thread) and keeps one checker per watched looper id; a
// checker pings its looper with a delayed task, arms a time-out on the
// watchdog's looper, and times every message the watched looper runs.
//
// A stuck looper gives one OnBlocked per stall, ping interval + hang timeout
// after the ping was sent, then one OnLateResponse with the total delay when
// it answers. Monitors are called on the watchdog's looper with no lock
// held.
//
// Locks: the watchdog's mutex comes before the looper set's (id lookups)
// and before a checker's; a checker's mutex comes before the loopers' queue
// mutexes. Monitors and checkers' tasks never hold a lock while they run
// anything of the host's.
//
// Thread safety: as Watchdog. Internal to the library; the host reaches it
// through LooperThread::GetWatchdog.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/include/mutex.h"
#include "common/include/thread_annotations.h"
#include "core/threading/looper.h"
#include "core/threading/watchdog.h"

namespace base::threading {

class WatchdogImpl : public Watchdog {
 public:
  class LooperChecker : public base::support_weak_shared_from_this<LooperChecker> {
   public:
    virtual ~LooperChecker() = default;
    // Whether any monitor was added and not removed (gone ones count).
    virtual bool HasMonitors() = 0;
    virtual void SetConfig(std::unique_ptr<Config> config) = 0;
    virtual void AddMonitor(std::shared_ptr<Monitor> monitor) = 0;
    virtual void RemoveMonitor(std::shared_ptr<Monitor> monitor) = 0;
    // Starts the ping cycle at once, or after 3 ping intervals if `delayed`.
    virtual void Start(bool delayed) = 0;
    virtual void Stop() = 0;
    virtual void OnMessageBeforeRun(uint64_t task_id, const char* name) = 0;
    virtual void OnMessageAfterRun(uint64_t task_id, const char* name) = 0;
    // The config in force (after the minimums were applied).
    virtual Config GetConfig() = 0;
  };

  // `looper` is the watchdog's own looper, on which monitors are called.
  explicit WatchdogImpl(std::shared_ptr<Looper> looper);
  ~WatchdogImpl() override;

  void AddMonitor(int32_t looper_id, std::shared_ptr<Monitor> monitor) override;
  void RemoveMonitor(int32_t looper_id, std::shared_ptr<Monitor> monitor) override;
  void SetConfig(int32_t looper_id, std::unique_ptr<Config> config) override;
  void SetEnabled(bool enabled) override;
  void OnMessageBeforeRun(uint64_t task_id, const char* name) override;
  void OnMessageAfterRun(uint64_t task_id, const char* name) override;

  // The config of the checker for `looper_id`; none when it has no checker.
  std::optional<Config> CheckerConfig(int32_t looper_id);

 private:
  LooperChecker& CheckerFor(int32_t looper_id) HB_REQUIRES(mutex_);
  // The checker of the calling thread's looper, or null.
  LooperChecker* CurrentThreadChecker() HB_REQUIRES(mutex_);

  RecursiveMutex mutex_;
  bool enabled_ HB_GUARDED_BY(mutex_) = true;
  std::map<int32_t, std::shared_ptr<LooperChecker>> checkers_ HB_GUARDED_BY(mutex_);
  const std::shared_ptr<Looper> looper_;
};

// One watched looper. Its ping-cycle state (task ids, config) is guarded by
// its own mutex as well as the monitors, because the ping task runs on the
// watched looper while the next-ping and time-out tasks run on the
// watchdog's looper, and Start/Stop come from any thread.
class LooperCheckerImpl : public WatchdogImpl::LooperChecker {
 public:
  LooperCheckerImpl(int32_t looper_id, const std::shared_ptr<Watchdog>& watchdog,
                    std::shared_ptr<Looper> watchdog_looper);

  bool HasMonitors() override;
  void SetConfig(std::unique_ptr<Watchdog::Config> config) override;
  void AddMonitor(std::shared_ptr<Watchdog::Monitor> monitor) override;
  void RemoveMonitor(std::shared_ptr<Watchdog::Monitor> monitor) override;
  void Start(bool delayed) override;
  void Stop() override;
  // Both hooks are serialised by the watchdog's mutex, which guards the
  // running-message map.
  void OnMessageBeforeRun(uint64_t task_id, const char* name) override;
  void OnMessageAfterRun(uint64_t task_id, const char* name) override;
  Watchdog::Config GetConfig() override;

 private:
  struct RunningMessage {
    std::string name;
    int64_t start_ns;
  };
  enum class Report { kBlocked, kLateResponse, kSlowMessage };

  void NextPing();                 // watchdog looper
  void OnPing();                   // watched looper
  void OnTimeout(uint64_t stamp);  // watchdog looper
  void SendReport(Report report, std::string name, uint64_t elapsed_ms);
  std::weak_ptr<LooperChecker> Weak();

  RecursiveMutex mutex_;
  std::vector<std::weak_ptr<Watchdog::Monitor>> monitors_ HB_GUARDED_BY(mutex_);
  const int32_t looper_id_;
  std::atomic<uint64_t> ping_stamp_{0};  // ms; 0 = no ping outstanding
  // Guarded by the watchdog's mutex, which both hooks hold.
  std::map<uint64_t, RunningMessage> running_messages_;
  uint64_t timeout_task_id_ HB_GUARDED_BY(mutex_) = 0;    // on the watchdog looper
  uint64_t ping_task_id_ HB_GUARDED_BY(mutex_) = 0;       // on the watched looper
  uint64_t next_ping_task_id_ HB_GUARDED_BY(mutex_) = 0;  // on the watchdog looper
  std::unique_ptr<Watchdog::Config> config_ HB_GUARDED_BY(mutex_);
  const std::shared_ptr<Looper> watched_looper_;
  const std::shared_ptr<Looper> watchdog_looper_;
};

}  // namespace base::threading

#endif  // CORE_THREADING_WATCHDOG_IMPL_H_
