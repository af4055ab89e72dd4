#include "platform/message_window.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/include/mutex.h"
#include "common/include/thread_annotations.h"
#include "common/trace/owning_thread_checker.h"
#include "platform/current_thread.h"
#include "platform/message_queue_internal.h"

namespace platform::window {
namespace {

using base::MutexLock;

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

struct Posted {
  WindowHandle window;
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
  std::shared_ptr<const void> payload;
};

struct Timer {
  WindowHandle window;
  uint32_t id;
  Clock::time_point due;
  Clock::duration interval;
  TimerProc procedure;
};

// The message queue of one thread. Posting locks the mutex; timers belong to
// the owner thread alone.
class ThreadQueue {
 public:
  ThreadQueue() {
    event_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = event_fd_;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, event_fd_, &ev);
    ev.data.fd = timer_fd_;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, timer_fd_, &ev);
  }
  ~ThreadQueue() {
    close(epoll_fd_);
    close(timer_fd_);
    close(event_fd_);
  }
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  bool valid() const { return event_fd_ >= 0 && timer_fd_ >= 0 && epoll_fd_ >= 0; }
  int epoll_fd() const { return epoll_fd_; }

  void Push(Posted posted) {
    MutexLock lock(mutex_);
    posted_.push_back(std::move(posted));
    Signal();
  }

  void PostQuit(int exit_code) {
    MutexLock lock(mutex_);
    quit_ = true;
    quit_code_ = exit_code;
    Signal();
  }

  bool QuitPending() {
    MutexLock lock(mutex_);
    return quit_;
  }

  bool TakeQuit(int& exit_code) {
    MutexLock lock(mutex_);
    if (!quit_) return false;
    quit_ = false;
    exit_code = quit_code_;
    return true;
  }

  enum class Next { kPosted, kEmpty, kQuit };
  // The pump's step: a quit first, else the next posted message (one lock).
  Next TakeNext(Posted& out) {
    MutexLock lock(mutex_);
    if (quit_) return Next::kQuit;
    if (posted_.empty()) {
      ClearSignal();
      return Next::kEmpty;
    }
    out = std::move(posted_.front());
    posted_.pop_front();
    return Next::kPosted;
  }

  bool PopPosted(Posted& out) {
    MutexLock lock(mutex_);
    if (posted_.empty()) {
      // Nothing queued: clear the signal, unless a quit still has to be seen.
      if (!quit_) ClearSignal();
      return false;
    }
    out = std::move(posted_.front());
    posted_.pop_front();
    return true;
  }

  void ClearSignalIfEmpty() {
    MutexLock lock(mutex_);
    if (!posted_.empty() || quit_) return;
    ClearSignal();
  }

  size_t PostedCount() {
    MutexLock lock(mutex_);
    return posted_.size();
  }

  // The windows of this thread with their procedures, so that the pump
  // delivers without the registry's lock: only the owner thread creates and
  // destroys its windows. The procedures are the classes', which stay
  // registered for good.
  void AddOwnWindow(WindowHandle window, const WindowProc* procedure) {
    owner_thread_.Check();
    own_windows_.push_back(OwnWindow{window, procedure});
  }
  // Null for a window this thread does not own (or no longer has).
  const WindowProc* OwnProcedure(WindowHandle window) const {
    owner_thread_.Check();
    for (const OwnWindow& own : own_windows_) {
      if (own.window == window) return own.procedure;
    }
    return nullptr;
  }

  void DropWindow(WindowHandle window) {
    std::deque<Posted> dropped;  // payloads are released outside the lock
    {
      MutexLock lock(mutex_);
      std::deque<Posted> kept;
      for (Posted& p : posted_) (p.window == window ? dropped : kept).push_back(std::move(p));
      posted_.swap(kept);
    }
    owner_thread_.Check();
    std::erase_if(own_windows_, [window](const OwnWindow& own) { return own.window == window; });
    std::erase_if(timers_, [window](const Timer& t) { return t.window == window; });
    ArmTimerFd();
  }

  void SetTimer(Timer timer) {
    owner_thread_.Check();
    KillTimer(timer.window, timer.id);
    timers_.push_back(std::move(timer));
    ArmTimerFd();
  }

  bool KillTimer(WindowHandle window, uint32_t id) {
    owner_thread_.Check();
    size_t removed =
        std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; });
    ArmTimerFd();
    return removed > 0;
  }

  // The due timer that has waited longest, advanced to its next period.
  bool TakeDueTimer(Timer& out) {
    owner_thread_.Check();
    if (timers_.empty()) return false;
    Clock::time_point now = Clock::now();
    Timer* earliest = nullptr;
    for (Timer& t : timers_) {
      if (t.due <= now && (earliest == nullptr || t.due < earliest->due)) earliest = &t;
    }
    if (earliest == nullptr) return false;
    out = *earliest;
    earliest->due = now + earliest->interval;
    ArmTimerFd();
    return true;
  }

  bool NextTimerDue(Clock::time_point& due) const {
    owner_thread_.Check();
    bool any = false;
    for (const Timer& t : timers_) {
      if (!any || t.due < due) due = t.due;
      any = true;
    }
    return any;
  }

  void WaitForSignal(Clock::time_point until) {
    Clock::time_point now = Clock::now();
    if (until <= now) return;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    pollfd fd{event_fd_, POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::min<int64_t>(wait.count(), 1 << 30)));
  }

  void ClearTimerFd() {
    uint64_t expirations;
    (void)!read(timer_fd_, &expirations, sizeof(expirations));
  }

 private:
  // The descriptor is readable exactly while signalled_ is set, so a burst
  // of posts costs one write and one read.
  void Signal() HB_REQUIRES(mutex_) {
    if (signalled_) return;
    signalled_ = true;
    uint64_t one = 1;
    (void)!write(event_fd_, &one, sizeof(one));
  }
  void ClearSignal() HB_REQUIRES(mutex_) {
    if (!signalled_) return;
    signalled_ = false;
    uint64_t count;
    (void)!read(event_fd_, &count, sizeof(count));
  }

  // Keeps the timer descriptor armed for the earliest timer, so that
  // WakeupFd turns readable when it is due.
  void ArmTimerFd() HB_REQUIRES(owner_thread_) {
    itimerspec spec{};
    Clock::time_point due;
    if (NextTimerDue(due)) {
      auto ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
      if (ns <= 0) ns = 1;
      spec.it_value.tv_sec = ns / 1000000000;
      spec.it_value.tv_nsec = ns % 1000000000;
    }
    timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
  }

  base::Mutex mutex_;
  std::deque<Posted> posted_ HB_GUARDED_BY(mutex_);
  bool quit_ HB_GUARDED_BY(mutex_) = false;
  bool signalled_ HB_GUARDED_BY(mutex_) = false;  // like the descriptor's count
  int quit_code_ HB_GUARDED_BY(mutex_) = 0;
  int event_fd_ = -1;
  int timer_fd_ = -1;
  int epoll_fd_ = -1;
  struct OwnWindow {
    WindowHandle window;
    const WindowProc* procedure;
  };

  base::OwningThreadChecker owner_thread_;
  std::vector<Timer> timers_ HB_GUARDED_BY(owner_thread_);
  std::vector<OwnWindow> own_windows_ HB_GUARDED_BY(owner_thread_);
};

// The calling thread's queue once it has one (null again while the thread
// ends): lets a thread post to its own windows without the registry.
thread_local ThreadQueue* t_own_queue = nullptr;

struct OwnQueueSlot {
  OwnQueueSlot() : queue(std::make_shared<ThreadQueue>()) { t_own_queue = queue.get(); }
  ~OwnQueueSlot() { t_own_queue = nullptr; }
  std::shared_ptr<ThreadQueue> queue;
};

OwnQueueSlot& OwnSlot() {
  thread_local OwnQueueSlot slot;
  return slot;
}

ThreadQueue& OwnQueue() { return *OwnSlot().queue; }

std::shared_ptr<ThreadQueue> CurrentQueue() { return OwnSlot().queue; }

struct WindowRecord {
  std::shared_ptr<const WindowProc> procedure;
  std::shared_ptr<ThreadQueue> queue;
  pid_t owner;
  bool notifications = false;
};

struct Registry {
  base::Mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const WindowProc>> classes HB_GUARDED_BY(mutex);
  std::unordered_map<WindowHandle, WindowRecord> windows HB_GUARDED_BY(mutex);
  WindowHandle next_handle HB_GUARDED_BY(mutex) = 1;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

// The record of a window the calling thread owns.
bool FindOwnWindow(WindowHandle window, WindowRecord& out) {
  Registry& registry = TheRegistry();
  MutexLock lock(registry.mutex);
  auto it = registry.windows.find(window);
  if (it == registry.windows.end() || it->second.owner != CurrentThreadId()) return false;
  out = it->second;
  return true;
}

// `queue` is the calling thread's, which owns every window posted to it.
void Deliver(ThreadQueue& queue, const Posted& posted) {
  // A window destroyed after the post never sees it.
  if (const WindowProc* procedure = queue.OwnProcedure(posted.window)) {
    (*procedure)(posted.window, posted.message, posted.wparam, posted.lparam, posted.payload.get());
  }
}

void Fire(ThreadQueue& queue, const Timer& timer) {
  const WindowProc* procedure = queue.OwnProcedure(timer.window);
  if (procedure == nullptr) return;
  if (timer.procedure) {
    timer.procedure(timer.window, timer.id);
  } else {
    (*procedure)(timer.window, kTimerMessage, timer.id, 0, nullptr);
  }
}

// Posted messages go first, as on the desktop, but a due timer gets its turn
// after a run of posts so that a busy poster cannot starve it.
constexpr int kPostsBeforeTimers = 64;

enum class Dispatched { kNothing, kOne, kQuit };

Dispatched DeliverNext(ThreadQueue& queue, int& posts_in_a_row) {
  Posted posted;
  switch (queue.TakeNext(posted)) {
    case ThreadQueue::Next::kQuit:
      return Dispatched::kQuit;
    case ThreadQueue::Next::kEmpty:
      return Dispatched::kNothing;
    case ThreadQueue::Next::kPosted:
      break;
  }
  ++posts_in_a_row;
  Deliver(queue, posted);
  return Dispatched::kOne;
}

// A pending quit stops the pump before anything else is dispatched.
Dispatched DispatchOne(ThreadQueue& queue, int& posts_in_a_row) {
  if (posts_in_a_row < kPostsBeforeTimers) {
    const Dispatched first = DeliverNext(queue, posts_in_a_row);
    if (first != Dispatched::kNothing) return first;
  } else if (queue.QuitPending()) {
    return Dispatched::kQuit;
  }
  posts_in_a_row = 0;
  Timer timer;
  if (queue.TakeDueTimer(timer)) {
    Fire(queue, timer);
    return Dispatched::kOne;
  }
  return DeliverNext(queue, posts_in_a_row);
}

thread_local int t_posts_in_a_row = 0;

}  // namespace

bool RegisterWindowClass(const std::string& class_name, WindowProc procedure) {
  Registry& registry = TheRegistry();
  MutexLock lock(registry.mutex);
  return registry.classes
      .emplace(class_name, std::make_shared<const WindowProc>(std::move(procedure)))
      .second;
}

WindowHandle CreateMessageWindow(const std::string& class_name) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  if (!queue->valid()) return kNoWindow;
  Registry& registry = TheRegistry();
  MutexLock lock(registry.mutex);
  auto cls = registry.classes.find(class_name);
  if (cls == registry.classes.end()) return kNoWindow;
  WindowHandle handle = registry.next_handle++;
  registry.windows.emplace(handle, WindowRecord{cls->second, queue, CurrentThreadId()});
  queue->AddOwnWindow(handle, cls->second.get());
  return handle;
}

bool DestroyMessageWindow(WindowHandle window) {
  std::shared_ptr<ThreadQueue> queue;
  {
    Registry& registry = TheRegistry();
    MutexLock lock(registry.mutex);
    auto it = registry.windows.find(window);
    if (it == registry.windows.end() || it->second.owner != CurrentThreadId()) return false;
    queue = it->second.queue;
    registry.windows.erase(it);
  }
  queue->DropWindow(window);
  return true;
}

bool IsWindowAlive(WindowHandle window) {
  Registry& registry = TheRegistry();
  MutexLock lock(registry.mutex);
  return registry.windows.count(window) != 0;
}

int PostWindowMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam,
                      std::shared_ptr<const void> payload) {
  // To a window of this thread: its own queue, without the registry.
  if (ThreadQueue* own = t_own_queue; own != nullptr && own->OwnProcedure(window) != nullptr) {
    own->Push(Posted{window, message, wparam, lparam, std::move(payload)});
    return 0;
  }
  std::shared_ptr<ThreadQueue> queue;
  {
    Registry& registry = TheRegistry();
    MutexLock lock(registry.mutex);
    auto it = registry.windows.find(window);
    if (it == registry.windows.end()) return EINVAL;
    queue = it->second.queue;
  }
  queue->Push(Posted{window, message, wparam, lparam, std::move(payload)});
  return 0;
}

int SetWindowTimer(WindowHandle window, uint32_t timer_id, std::chrono::milliseconds elapse,
                   TimerProc procedure) {
  WindowRecord record;
  if (!FindOwnWindow(window, record)) return EINVAL;
  if (elapse.count() < 0) return EINVAL;
  Clock::duration interval = std::max<Clock::duration>(elapse, std::chrono::milliseconds(0));
  record.queue->SetTimer(
      Timer{window, timer_id, Clock::now() + interval, interval, std::move(procedure)});
  return 0;
}

bool KillWindowTimer(WindowHandle window, uint32_t timer_id) {
  WindowRecord record;
  if (!FindOwnWindow(window, record)) return false;
  return record.queue->KillTimer(window, timer_id);
}

bool RegisterForSystemNotifications(WindowHandle window) {
  Registry& registry = TheRegistry();
  MutexLock lock(registry.mutex);
  auto it = registry.windows.find(window);
  if (it == registry.windows.end()) return false;
  it->second.notifications = true;
  return true;
}

void UnregisterForSystemNotifications(WindowHandle window) {
  Registry& registry = TheRegistry();
  MutexLock lock(registry.mutex);
  auto it = registry.windows.find(window);
  if (it != registry.windows.end()) it->second.notifications = false;
}

int PostSystemNotification(uint32_t message, uint64_t wparam, int64_t lparam,
                           std::shared_ptr<const void> payload) {
  std::vector<WindowHandle> targets;
  {
    Registry& registry = TheRegistry();
    MutexLock lock(registry.mutex);
    for (const auto& [handle, record] : registry.windows) {
      if (record.notifications) targets.push_back(handle);
    }
  }
  int posted = 0;
  for (WindowHandle target : targets) {
    if (PostWindowMessage(target, message, wparam, lparam, payload) == 0) ++posted;
  }
  return posted;
}

PumpResult RunOne(std::chrono::milliseconds timeout) {
  ThreadQueue& queue = OwnQueue();
  // Read once there is nothing to dispatch: the time-out counts from then.
  std::optional<Clock::time_point> deadline;
  for (;;) {
    switch (DispatchOne(queue, t_posts_in_a_row)) {
      case Dispatched::kOne:
        return PumpResult::kDispatched;
      case Dispatched::kQuit:
        return PumpResult::kQuit;
      case Dispatched::kNothing:
        break;
    }
    Clock::time_point now = Clock::now();
    if (!deadline) deadline = now + timeout;
    if (now >= *deadline) return PumpResult::kTimedOut;
    Clock::time_point until = *deadline;
    Clock::time_point timer_due;
    if (queue.NextTimerDue(timer_due) && timer_due < until) until = timer_due;
    queue.WaitForSignal(until);
  }
}

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (RunOne(left) == PumpResult::kQuit) break;
  }
  return done();
}

int RunPending() {
  ThreadQueue* queue = &OwnQueue();
  // Only what was posted before the call, so a self-posting window cannot
  // keep this from returning.
  size_t posted = queue->PostedCount();
  int ran = 0;
  Posted message;
  Timer timer;
  while (posted > 0 && !queue->QuitPending() && queue->PopPosted(message)) {
    --posted;
    Deliver(*queue, message);
    ++ran;
  }
  std::vector<Timer> due;
  while (queue->TakeDueTimer(timer)) {
    // A timer that is due again at once (elapse 0) fires once per call.
    bool seen = false;
    for (const Timer& t : due) seen = seen || (t.window == timer.window && t.id == timer.id);
    if (seen) break;
    due.push_back(timer);
  }
  for (const Timer& t : due) {
    if (queue->QuitPending()) break;
    Fire(*queue, t);
    ++ran;
  }
  queue->ClearSignalIfEmpty();
  return ran;
}

int WakeupFd() { return CurrentQueue()->epoll_fd(); }

int DispatchReady() {
  OwnQueue().ClearTimerFd();
  return RunPending();
}

}  // namespace platform::window

namespace platform::window::internal {

void PostQuitToCurrentQueue(int exit_code) { CurrentQueue()->PostQuit(exit_code); }

bool TakeQuitFromCurrentQueue(int& exit_code) { return CurrentQueue()->TakeQuit(exit_code); }

}  // namespace platform::window::internal
