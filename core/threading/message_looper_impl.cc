#include "core/threading/message_looper_impl.h"

#include <time.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "common/log/logging.h"
#include "core/threading/current_looper.h"

namespace base::threading {
namespace {

// Due time of a delay, or false when the delay is negative or overflows.
bool DueTime(int64_t now, int64_t delay_ms, int64_t* due) {
  int64_t delay_ns;
  if (delay_ms < 0 || __builtin_mul_overflow(delay_ms, int64_t{1000000}, &delay_ns)) {
    return false;
  }
  return !__builtin_add_overflow(now, delay_ns, due);
}

thread_local int64_t last_clock_reading = 0;

}  // namespace

// Messages a pass took out of the queue and runs one by one. An entry's id
// is cleared by whoever takes its task: the pass when it starts the message,
// or RemoveMessage (under the mutex) when it removes it first. The pass
// refills the entries only under the mutex, once every one was taken.
struct MessageLooperImpl::PassBatch {
  static constexpr size_t kCapacity = 64;
  struct Entry {
    std::atomic<uint64_t> id{0};
    QueuedTask task;
  };

  explicit PassBatch(MessageLooperImpl& owner) : looper(owner) {}
  // Still linked only when a message threw out of the pass.
  ~PassBatch() {
    if (!linked) return;
    MutexLock lock(looper.mutex_);
    looper.UnlinkBatch(*this);
  }
  PassBatch(const PassBatch&) = delete;
  PassBatch& operator=(const PassBatch&) = delete;

  MessageLooperImpl& looper;
  PassBatch* outer = nullptr;
  bool linked = false;  // the pass's thread only
  size_t size = 0;      // written under the looper's mutex
  Entry entries[kCapacity];
};

MessageLooperImpl::MessageLooperImpl(const char* name, bool isolate)
    : name_(name != nullptr ? name : ""), isolate_(isolate) {}

MessageLooperImpl::~MessageLooperImpl() {
  RefuseAllPosts();
  DropQueue();
}

int64_t MessageLooperImpl::Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  last_clock_reading = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  return last_clock_reading;
}

int64_t MessageLooperImpl::LastNowOnThisThread() { return last_clock_reading; }

uint64_t MessageLooperImpl::RunOrPost(std::function<void()> task) {
  if (!task) return 0;
  if (internal::CurrentThreadLooper() == this) {
    task();
    return 0;
  }
  return PostMsg(QueuedTask(std::move(task)), 0);
}

uint64_t MessageLooperImpl::PostRunnable(std::function<void()> task, int64_t delay_ms) {
  if (!task) return 0;
  return PostMsg(QueuedTask(std::move(task)), delay_ms);
}

uint64_t MessageLooperImpl::PostMsg(std::shared_ptr<Message> message, int64_t delay_ms) {
  if (!message) return 0;
  return PostMsg(QueuedTask(std::move(message)), delay_ms);
}

bool MessageLooperImpl::RefusedByIsolateRule() const {
  const Looper* current = internal::CurrentThreadLooper();
  return current != nullptr && this == internal::MainLooper() && current->IsIsolate();
}

uint64_t MessageLooperImpl::PostMsg(QueuedTask task, int64_t delay_ms) {
  if (RefusedByIsolateRule()) {
    HB_LOG_FAULT << "Isolate looper is not allow post message to Man looper!";
    return 0;
  }
  if (IsQuitting()) return 0;
  const int64_t now = Now();
  int64_t due;
  if (!DueTime(now, delay_ms, &due)) {
    HB_LOG_FAULT << "Bad delay_time, please check!";
    return 0;
  }
  return Enqueue(std::move(task), now, due, false);
}

uint64_t MessageLooperImpl::Enqueue(QueuedTask task, int64_t now, int64_t due, bool last) {
  MutexLock lock(mutex_);
  // A post that raced with PostQuit must not reach a loop that is closing.
  if (quit_.load(std::memory_order_relaxed)) return 0;  // `task` goes after the unlock
  // Wake when the new task becomes the earliest or the earliest is overdue;
  // otherwise the loop is already armed for an earlier time.
  bool wake = false;
  int64_t wake_at = due;
  if (queue_.empty() || due < queue_.FrontDue()) {
    wake = true;
  } else if (queue_.FrontDue() < now) {
    wake = true;
    wake_at = queue_.FrontDue();
  }
  const uint64_t id = ++last_id_;
  queue_.Push(id, due, now, std::move(task));
  if (last) quit_.store(true, std::memory_order_release);
  lock.Unlock();
  if (wake) WakeUp(wake_at);
  return id;
}

bool MessageLooperImpl::RemoveMessage(uint64_t task_id) {
  if (task_id == 0) return false;
  QueuedTask removed;  // destroyed after the unlock
  MutexLock lock(mutex_);
  return queue_.Remove(task_id, &removed) || RemoveFromBatches(task_id, &removed);
}

bool MessageLooperImpl::RemoveFromBatches(uint64_t task_id, QueuedTask* removed) {
  for (PassBatch* batch = batches_; batch != nullptr; batch = batch->outer) {
    for (size_t i = 0; i < batch->size; ++i) {
      PassBatch::Entry& entry = batch->entries[i];
      uint64_t expected = task_id;
      if (entry.id.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
        *removed = std::move(entry.task);
        return true;
      }
    }
  }
  return false;
}

void MessageLooperImpl::PostQuit() {
  if (IsQuitting()) return;
  // The stop task keeps the looper alive until it runs or is dropped.
  std::shared_ptr<Looper> self = weak_from_this_nothrow().lock();
  QueuedTask stop(std::function<void()>([this, self] { StopLoop(); }));
  const int64_t now = Now();
  Enqueue(std::move(stop), now, now, true);  // the last task the looper accepts
}

void MessageLooperImpl::RefuseAllPosts() {
  MutexLock lock(mutex_);
  quit_.store(true, std::memory_order_release);
}

void MessageLooperImpl::Run() {
  internal::ScopedCurrentLooper bind(this);
  if (!IsQuitting()) {
    RunLoop();
    RefuseAllPosts();
    DrainDueMessages();
  }
  CloseLoop();
  DropQueue();
}

void MessageLooperImpl::DropQueue() {
  std::vector<QueuedTask> dropped;  // released after the unlock, unrun
  MutexLock lock(mutex_);
  queue_.TakeAll(&dropped);
}

bool MessageLooperImpl::RunOneMessage(bool rearm, int64_t now) {
  uint64_t id = 0;
  QueuedTask task;  // declared first: released after the unlock
  {
    MutexLock lock(mutex_);
    if (queue_.empty()) return false;
    const bool took = queue_.PopDueBefore(now, &id, &task);
    if (rearm && !queue_.empty()) WakeUp(queue_.FrontDue());
    if (!took) return false;
  }
  RunTask(id, task);
  return true;
}

void MessageLooperImpl::RunTask(uint64_t id, QueuedTask& task) {
  looper_thread_.Check();
  std::shared_ptr<Watchdog> watchdog = watchdog_.lock();
  if (!watchdog) {
    task.Run();
    return;
  }
  const char* name = task.Name();
  watchdog->OnMessageBeforeRun(id, name);
  task.Run();
  watchdog->OnMessageAfterRun(id, name);
}

bool MessageLooperImpl::TakeDueBatch(int64_t now, uint64_t max_id, PassBatch& batch) {
  batch.size = 0;
  uint64_t id;
  while (batch.size < PassBatch::kCapacity &&
         queue_.PopDueBefore(now, &id, &batch.entries[batch.size].task, max_id)) {
    batch.entries[batch.size++].id.store(id, std::memory_order_relaxed);
  }
  return batch.size != 0;
}

void MessageLooperImpl::LinkBatch(PassBatch& batch) {
  if (batch.linked) return;
  batch.outer = batches_;
  batches_ = &batch;
  batch.linked = true;
}

void MessageLooperImpl::UnlinkBatch(PassBatch& batch) {
  if (!batch.linked) return;
  PassBatch** link = &batches_;
  while (*link != &batch) link = &(*link)->outer;
  *link = batch.outer;
  batch.linked = false;
  batch.size = 0;
}

std::optional<int64_t> MessageLooperImpl::RunDuePass(int64_t now) {
  // The outermost pass reuses one batch; a nested pass makes its own.
  std::unique_ptr<PassBatch> batch = std::move(spare_batch_);
  if (!batch) batch = std::make_unique<PassBatch>(*this);
  std::optional<int64_t> next;
  bool first_batch = true;
  uint64_t last_id_before_pass = 0;
  for (;;) {
    {
      MutexLock lock(mutex_);
      // Anything posted from here on, whatever its clock reading, waits for
      // a later pass.
      if (first_batch) last_id_before_pass = last_id_;
      first_batch = false;
      if (!TakeDueBatch(now, last_id_before_pass, *batch)) {
        UnlinkBatch(*batch);
        if (!queue_.empty()) next = queue_.FrontDue();
        break;
      }
      LinkBatch(*batch);
    }
    for (size_t i = 0; i < batch->size; ++i) {
      PassBatch::Entry& entry = batch->entries[i];
      const uint64_t id = entry.id.exchange(0, std::memory_order_acq_rel);
      if (id == 0) continue;  // removed since it was taken
      RunTask(id, entry.task);
      entry.task = QueuedTask();
    }
  }
  spare_batch_ = std::move(batch);
  return next;
}

void MessageLooperImpl::RunDueMessages() {
  if (const std::optional<int64_t> next = RunDuePass()) WakeUp(*next);
}

void MessageLooperImpl::DrainDueMessages() {
  const int64_t now = Now();
  std::vector<QueuedTask> due;
  {
    MutexLock lock(mutex_);
    uint64_t id;
    QueuedTask task;
    while (queue_.PopDueBefore(now, &id, &task)) due.push_back(std::move(task));
  }
  for (QueuedTask& task : due) task.Run();
}

void MessageLooperImpl::SetWatchdog(std::shared_ptr<Watchdog> watchdog) {
  if (internal::CurrentThreadLooper() == this) {
    looper_thread_.Check();
    watchdog_ = std::move(watchdog);
    return;
  }
  // The field belongs to the looper's thread: set it there.
  std::weak_ptr<Looper> weak = weak_from_this_nothrow();
  PostRunnable(
      [weak, watchdog = std::move(watchdog)] {
        if (std::shared_ptr<Looper> self = weak.lock()) self->SetWatchdog(watchdog);
      },
      0);
}

}  // namespace base::threading
