#ifndef CORE_THREADING_TASK_QUEUE_H_
#define CORE_THREADING_TASK_QUEUE_H_

// The time-ordered queue of one looper. Tasks come out by due time, then by
// id (posting order); any queued task can be removed by id.
//
// A binary heap of small {due, id, slot} entries orders the tasks; the tasks
// themselves sit in a slot table that reuses its slots, and an open-address
// index maps ids to slots. Pushing and popping are O(log n), removing is
// O(1) plus a lazy heap clean-up, and none of them allocates once the tables
// have grown to the queue's working size.
//
// Thread-compatible: the looper's mutex guards it.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/threading/message.h"

namespace base::threading {

// One queued piece of work: a posted function or a posted message.
class QueuedTask {
 public:
  QueuedTask() = default;
  explicit QueuedTask(std::function<void()> function) : function_(std::move(function)) {}
  explicit QueuedTask(std::shared_ptr<Message> message) : message_(std::move(message)) {}

  // What the watchdog calls the task: the message's name, or the type name
  // of the posted callable (as a RunnableMessageImpl would name it).
  const char* Name() const {
    return message_ ? message_->Name() : function_.target_type().name();
  }
  void Run() {
    if (message_) {
      message_->Run();
    } else {
      function_();
    }
  }

 private:
  std::function<void()> function_;
  std::shared_ptr<Message> message_;
};

class TaskQueue {
 public:
  TaskQueue() = default;
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  bool empty() const { return heap_.empty(); }
  // Due time of the task that comes out next. REQUIRES: !empty().
  int64_t FrontDue() const { return heap_.front().due; }

  // `id` must be new to the queue and not 0.
  void Push(uint64_t id, int64_t due, QueuedTask task);
  // Takes the next task out when its due time is earlier than `now`.
  bool PopDueBefore(int64_t now, uint64_t* id, QueuedTask* task);
  // Takes the task with `id` out; false when it is not queued.
  bool Remove(uint64_t id, QueuedTask* task);
  // Moves every queued task to `out` and empties the queue.
  void TakeAll(std::vector<QueuedTask>* out);

 private:
  static constexpr uint32_t kNoSlot = UINT32_MAX;

  struct HeapEntry {
    int64_t due;
    uint64_t id;
    uint32_t slot;
  };
  struct Slot {
    uint64_t id = 0;  // 0 while free
    uint32_t next_free = kNoSlot;
    QueuedTask task;
  };

  // Maps task ids to slots; linear probing with backward-shift erase.
  class IdIndex {
   public:
    void Insert(uint64_t id, uint32_t slot);
    bool Find(uint64_t id, uint32_t* slot) const;
    void Erase(uint64_t id);
    void Clear();

   private:
    struct Entry {
      uint64_t id = 0;  // 0 while empty
      uint32_t slot = 0;
    };
    size_t Home(uint64_t id) const {
      return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void Grow();

    std::vector<Entry> table_;
    size_t count_ = 0;
    int shift_ = 64;
  };

  static bool Later(const HeapEntry& a, const HeapEntry& b) {
    return a.due != b.due ? a.due > b.due : a.id > b.id;
  }
  bool IsStale(const HeapEntry& entry) const { return slots_[entry.slot].id != entry.id; }
  uint32_t AcquireSlot();
  QueuedTask ReleaseSlot(uint32_t slot);
  void PopFront();
  void DropStaleFront();
  void CompactIfMostlyStale();

  std::vector<HeapEntry> heap_;  // front is never stale
  std::vector<Slot> slots_;
  uint32_t free_slot_ = kNoSlot;
  size_t stale_ = 0;  // heap entries whose task was removed
  IdIndex index_;
};

}  // namespace base::threading

#endif  // CORE_THREADING_TASK_QUEUE_H_
