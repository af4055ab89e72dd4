/*
 * Detects stuck loopers and slow messages and passes reports to monitors. A checker runs a cycle
 * of posted tasks: NextPing stamps the time and posts a ping to the watched looper and a time-out
 * to the watchdog's, OnPing measures the delay and starts the next round, and OnTimeout reports a
 * ping that is still unanswered. These tasks share the ping stamp, which is non-zero while a ping
 * is outstanding. Apart from the cycle, the two message hooks time messages by task id. Both
 * routes end in SendReport, which posts to the watchdog's looper.
 */
#include "core/threading/watchdog_impl.h"

#include <algorithm>
#include <utility>

#include "common/log/logging.h"
#include "core/threading/looper_thread.h"
#include "core/threading/message_looper_impl.h"

namespace base::threading {
namespace {

// SetConfig raises smaller values to these, so a ping never counts as late before more than 300 ms
// (100 + 200) have passed.
constexpr uint64_t kMinSlowThresholdMs = 200;
constexpr uint64_t kMinHangTimeoutMs = 200;
constexpr uint64_t kMinPingIntervalMs = 100;
constexpr uint64_t kDelayedStartPings = 3;

uint64_t NowMs() { return static_cast<uint64_t>(MessageLooperImpl::Now() / 1000000); }

// Looper delays are signed; a config too large for them is refused by the
// looper ("Bad delay_time") rather than wrapped.
int64_t AsDelay(uint64_t ms) { return static_cast<int64_t>(ms); }

}  // namespace

// ---- WatchdogImpl ----

WatchdogImpl::WatchdogImpl(std::shared_ptr<Looper> looper) : looper_(std::move(looper)) {}

WatchdogImpl::~WatchdogImpl() = default;

// Making a checker also attaches the watchdog to its looper, so SetConfig alone is enough to have
// that looper's messages timed.
WatchdogImpl::LooperChecker& WatchdogImpl::CheckerFor(int32_t looper_id) {
  std::shared_ptr<LooperChecker>& checker = checkers_[looper_id];
  if (checker == nullptr) {
    // The watchdog must already be owned by a shared_ptr here; otherwise shared_from_this throws.
    std::shared_ptr<Watchdog> self = std::enable_shared_from_this<Watchdog>::shared_from_this();
    checker = std::make_shared<LooperCheckerImpl>(looper_id, self, looper_);
  }
  return *checker;
}

void WatchdogImpl::AddMonitor(int32_t looper_id, std::shared_ptr<Monitor> monitor) {
  MutexLock lock(mutex_);
  LooperChecker& checker = CheckerFor(looper_id);
  checker.AddMonitor(std::move(monitor));
  // On a checker that is already running this brings the next ping forward, or changes nothing
  // while a ping is outstanding.
  if (enabled_) checker.Start(false);
}

void WatchdogImpl::RemoveMonitor(int32_t looper_id, std::shared_ptr<Monitor> monitor) {
  MutexLock lock(mutex_);
  auto it = checkers_.find(looper_id);
  if (it == checkers_.end()) return;
  it->second->RemoveMonitor(std::move(monitor));
  // Ends the ping cycle only; the checker stays in the map with its config for a later AddMonitor.
  if (!it->second->HasMonitors()) it->second->Stop();
}

void WatchdogImpl::SetConfig(int32_t looper_id, std::unique_ptr<Config> config) {
  MutexLock lock(mutex_);
  CheckerFor(looper_id).SetConfig(std::move(config));
}

void WatchdogImpl::SetEnabled(bool enabled) {
  MutexLock lock(mutex_);
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  for (auto& [id, checker] : checkers_) {
    if (enabled) {
      checker->Start(true);
    } else {
      checker->Stop();
    }
  }
}

WatchdogImpl::LooperChecker* WatchdogImpl::CurrentThreadChecker() {
  if (checkers_.empty()) return nullptr;
  auto it = checkers_.find(LooperThread::IdFromLooper(LooperThread::CurrentLooper()));
  return it == checkers_.end() ? nullptr : it->second.get();
}

void WatchdogImpl::OnMessageBeforeRun(uint64_t task_id, const char* name) {
  MutexLock lock(mutex_);
  if (LooperChecker* checker = CurrentThreadChecker()) checker->OnMessageBeforeRun(task_id, name);
}

void WatchdogImpl::OnMessageAfterRun(uint64_t task_id, const char* name) {
  MutexLock lock(mutex_);
  if (LooperChecker* checker = CurrentThreadChecker()) checker->OnMessageAfterRun(task_id, name);
}

std::optional<Watchdog::Config> WatchdogImpl::CheckerConfig(int32_t looper_id) {
  MutexLock lock(mutex_);
  auto it = checkers_.find(looper_id);
  if (it == checkers_.end()) return std::nullopt;
  return it->second->GetConfig();
}

// ---- LooperCheckerImpl ----

LooperCheckerImpl::LooperCheckerImpl(int32_t looper_id, const std::shared_ptr<Watchdog>& watchdog,
                                     std::shared_ptr<Looper> watchdog_looper)
    : looper_id_(looper_id),
      config_(std::make_unique<Watchdog::Config>()),
      watched_looper_(LooperThread::LooperById(looper_id)),
      watchdog_looper_(std::move(watchdog_looper)) {
  // From now on the watched looper times each of its messages.
  watched_looper_->SetWatchdog(watchdog);
}

// Queued tasks hold this weak pointer, so they don't keep the checker alive. It points to the base
// type, hence the downcasts in the tasks.
std::weak_ptr<WatchdogImpl::LooperChecker> LooperCheckerImpl::Weak() {
  return weak_from_this_nothrow();
}

bool LooperCheckerImpl::HasMonitors() {
  MutexLock lock(mutex_);
  return !monitors_.empty();
}

// Tasks already posted keep their old delays; the next ping and the lateness and slowness tests
// read the new values. A null config leaves the current one in force.
void LooperCheckerImpl::SetConfig(std::unique_ptr<Watchdog::Config> config) {
  if (config == nullptr) return;
  config->ping_interval = std::max(config->ping_interval, kMinPingIntervalMs);
  config->hang_timeout = std::max(config->hang_timeout, kMinHangTimeoutMs);
  config->slow_threshold = std::max(config->slow_threshold, kMinSlowThresholdMs);
  MutexLock lock(mutex_);
  config_ = std::move(config);
}

Watchdog::Config LooperCheckerImpl::GetConfig() {
  MutexLock lock(mutex_);
  return *config_;
}

void LooperCheckerImpl::AddMonitor(std::shared_ptr<Watchdog::Monitor> monitor) {
  MutexLock lock(mutex_);
  // Held weakly, so the caller must keep the monitor alive. One added twice is stored twice, gets
  // each report twice and needs two removals.
  monitors_.push_back(monitor);
}

void LooperCheckerImpl::RemoveMonitor(std::shared_ptr<Watchdog::Monitor> monitor) {
  MutexLock lock(mutex_);
  // Expired entries stay; only the same live object matches.
  auto it = std::find_if(monitors_.begin(), monitors_.end(),
                         [&](const std::weak_ptr<Watchdog::Monitor>& entry) {
                           // Without the expired test a null argument would match a dead entry,
                           // whose lock() is null too.
                           return !entry.expired() && entry.lock() == monitor;
                         });
  if (it != monitors_.end()) monitors_.erase(it);
}

// The mutex has to be recursive: RunOrPost may run NextPing inline while this lock is held.
void LooperCheckerImpl::Start(bool delayed) {
  MutexLock lock(mutex_);
  if (next_ping_task_id_ != 0) watchdog_looper_->RemoveMessage(next_ping_task_id_);
  auto next_ping = [weak = Weak()] {
    if (auto self = weak.lock()) static_cast<LooperCheckerImpl*>(self.get())->NextPing();
  };
  // An inline run leaves 0: nothing is pending.
  next_ping_task_id_ = 0;
  // With the default interval of 200 ms a delayed start pings after 600 ms.
  next_ping_task_id_ = delayed
                           ? watchdog_looper_->PostRunnable(
                                 next_ping, AsDelay(kDelayedStartPings * config_->ping_interval))
                           : watchdog_looper_->RunOrPost(next_ping);
}

void LooperCheckerImpl::Stop() {
  MutexLock lock(mutex_);
  if (next_ping_task_id_ != 0) watchdog_looper_->RemoveMessage(next_ping_task_id_);
  if (ping_task_id_ != 0) watched_looper_->RemoveMessage(ping_task_id_);
  if (timeout_task_id_ != 0) watchdog_looper_->RemoveMessage(timeout_task_id_);
  next_ping_task_id_ = ping_task_id_ = timeout_task_id_ = 0;
  // A task that was already past removal then does nothing: OnPing returns on 0 and OnTimeout no
  // longer finds its stamp.
  ping_stamp_.store(0);
}

void LooperCheckerImpl::NextPing() {
  MutexLock lock(mutex_);
  // An outstanding ping restarts the cycle when it is answered.
  if (ping_stamp_.load() != 0) return;
  // With the default config, a ping stamped at 1000 ms is due at 1200 and its time-out at 1400. An
  // answer at 1500 comes after OnBlocked and is reported late with 500 ms.
  const uint64_t stamp = NowMs();
  ping_stamp_.store(stamp);
  auto weak = Weak();
  ping_task_id_ = watched_looper_->PostRunnable(
      [weak] {
        if (auto self = weak.lock()) static_cast<LooperCheckerImpl*>(self.get())->OnPing();
      },
      AsDelay(config_->ping_interval));
  // An answered ping leaves its time-out queued; it is cancelled here, before the new one takes
  // over the id.
  if (timeout_task_id_ != 0) watchdog_looper_->RemoveMessage(timeout_task_id_);
  timeout_task_id_ = watchdog_looper_->PostRunnable(
      [weak, stamp] {
        if (auto self = weak.lock()) static_cast<LooperCheckerImpl*>(self.get())->OnTimeout(stamp);
      },
      AsDelay(config_->ping_interval + config_->hang_timeout));
}

void LooperCheckerImpl::OnPing() {
  MutexLock lock(mutex_);
  const uint64_t stamp = ping_stamp_.load();
  if (stamp == 0) return;
  const uint64_t now = NowMs();
  const uint64_t elapsed = now > stamp ? now - stamp : 0;
  // Cleared before Start, because NextPing returns at once while a stamp is set.
  ping_stamp_.store(0);
  // The elapsed time includes the ping's own delay, so the interval is added to the threshold: by
  // default 400 ms passes and 401 is reported.
  if (elapsed > config_->ping_interval + config_->slow_threshold) {
    SendReport(Report::kLateResponse, std::string(), elapsed);
  }
  Start(false);
}

void LooperCheckerImpl::OnTimeout(uint64_t stamp) {
  // The stamp identifies the ping: after an answer it is 0 or a later ping's time, so an outdated
  // time-out reports nothing.
  MutexLock lock(mutex_);
  // The cycle stays where it is: the outstanding ping resumes it.
  if (ping_stamp_.load() == stamp) SendReport(Report::kBlocked, std::string(), 0);
}

void LooperCheckerImpl::OnMessageBeforeRun(uint64_t task_id, const char* name) {
  running_messages_[task_id] =
      RunningMessage{name != nullptr ? name : "", MessageLooperImpl::Now()};
}

void LooperCheckerImpl::OnMessageAfterRun(uint64_t task_id, const char* name) {
  auto it = running_messages_.find(task_id);
  // Name and id must both match the record; a null name counts as empty in both hooks.
  if (it == running_messages_.end() || it->second.name != (name != nullptr ? name : "")) {
    HB_LOG_FAULT << "Should not enter here, please check!";
    return;
  }
  const int64_t elapsed_ns = MessageLooperImpl::Now() - it->second.start_ns;
  const uint64_t elapsed = elapsed_ns > 0 ? static_cast<uint64_t>(elapsed_ns / 1000000) : 0;
  // Taken out before the erase destroys the record, since the report below still needs it.
  std::string message_name = std::move(it->second.name);
  running_messages_.erase(it);
  uint64_t threshold;
  {
    MutexLock lock(mutex_);
    threshold = config_->slow_threshold;
  }
  // Elapsed time is cut to whole milliseconds, so 200.9 ms counts as 200 and does not exceed a
  // threshold of 200.
  if (elapsed > threshold) SendReport(Report::kSlowMessage, std::move(message_name), elapsed);
}

void LooperCheckerImpl::SendReport(Report report, std::string name, uint64_t elapsed_ms) {
  std::vector<std::weak_ptr<Watchdog::Monitor>> monitors;
  {
    MutexLock lock(mutex_);
    // The report goes to the list as it is now: a monitor removed before the task runs is still
    // called if it is alive.
    monitors = monitors_;
  }
  if (monitors.empty()) return;
  // Monitors hear of it on the watchdog's looper, never on the watched one.
  watchdog_looper_->PostRunnable(
      [monitors = std::move(monitors), id = looper_id_, report, name = std::move(name),
       elapsed_ms] {
        for (const std::weak_ptr<Watchdog::Monitor>& entry : monitors) {
          std::shared_ptr<Watchdog::Monitor> monitor = entry.lock();
          if (!monitor) continue;
          switch (report) {
            case Report::kBlocked:
              monitor->OnBlocked(id);
              break;
            case Report::kLateResponse:
              monitor->OnLateResponse(id, elapsed_ms);
              break;
            case Report::kSlowMessage:
              // The name belongs to this task, so the pointer is valid only during the call; a
              // monitor that keeps it must copy the text.
              monitor->OnSlowMessage(id, name.c_str(), elapsed_ms);
              break;
          }
        }
      },
      0);
}

}  // namespace base::threading
