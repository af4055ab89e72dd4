#ifndef CORE_THREADING_TASK_QUEUE_H_
#define CORE_THREADING_TASK_QUEUE_H_

// The time-ordered queue of one looper. Tasks come out by due time, then by
// id (posting order); any queued task can be removed by id.
//
// Most tasks are due at once and arrive in order, so they go to a ring in
// posting order: O(1) in and out, found for removal by binary search on the
// (increasing) ids. The others (delayed tasks, and the odd immediate task
// whose clock reading lost a race with another poster) go to a binary heap
// of small {due, id, slot} entries; their tasks sit in a slot table that
// reuses its slots, and an open-address index maps their ids to slots. The
// next task is the earlier of the two fronts. Nothing allocates once the
// tables have grown to the queue's working size; what a burst grew them to
// is given back once the queue is empty and has held no more than
// kKeptCapacity tasks for kSpareHoldNs, so bursts that come back every few
// milliseconds do not regrow the tables each time.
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
  const char* Name() const { return message_ ? message_->Name() : function_.target_type().name(); }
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

  bool empty() const { return ring_size_ == 0 && heap_.empty(); }
  // Due time of the task that comes out next. REQUIRES: !empty().
  int64_t FrontDue() const;

  // `id` must be greater than every id pushed before; `now` is the clock
  // reading the due time was computed from.
  void Push(uint64_t id, int64_t due, int64_t now, QueuedTask task);
  // Takes the next task out when its due time is earlier than `now` (and
  // its id at most `max_id`).
  bool PopDueBefore(int64_t now, uint64_t* id, QueuedTask* task, uint64_t max_id = UINT64_MAX);
  // Takes the task with `id` out; false when it is not queued.
  bool Remove(uint64_t id, QueuedTask* task);
  // Moves every queued task to `out` and empties the queue.
  void TakeAll(std::vector<QueuedTask>* out);

 private:
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  static constexpr size_t kKeptCapacity = 4096;
  static constexpr int64_t kSpareHoldNs = 1000000000;

  struct RingEntry {
    int64_t due = 0;
    uint64_t id = 0;
    bool live = false;
    QueuedTask task;
  };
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

  RingEntry& RingAt(size_t i) { return ring_[(ring_head_ + i) & (ring_.size() - 1)]; }
  const RingEntry& RingAt(size_t i) const { return ring_[(ring_head_ + i) & (ring_.size() - 1)]; }
  bool RingFrontComesFirst() const;
  void PushRing(uint64_t id, int64_t due, QueuedTask task);
  bool RemoveFromRing(uint64_t id, QueuedTask* task);
  void PopRingFront();
  void DropDeadRingFront();
  void PushHeap(uint64_t id, int64_t due, QueuedTask task);

  static bool Later(const HeapEntry& a, const HeapEntry& b) {
    return a.due != b.due ? a.due > b.due : a.id > b.id;
  }
  bool IsStale(const HeapEntry& entry) const { return slots_[entry.slot].id != entry.id; }
  uint32_t AcquireSlot();
  QueuedTask ReleaseSlot(uint32_t slot);
  void PopFront();
  void DropStaleFront();
  void CompactIfMostlyStale();
  // After a burst, an empty queue gives back what it grew to.
  void ReleaseSpareCapacity();
  void ReleaseSpareCapacityAfterHold(int64_t now) {
    if (now >= last_burst_ && static_cast<uint64_t>(now) - static_cast<uint64_t>(last_burst_) >=
                                  static_cast<uint64_t>(kSpareHoldNs)) {
      ReleaseSpareCapacity();
    }
  }

  std::vector<RingEntry> ring_;  // power-of-two capacity; front is live
  size_t ring_head_ = 0;
  size_t ring_size_ = 0;

  std::vector<HeapEntry> heap_;  // front is never stale
  std::vector<Slot> slots_;
  uint32_t free_slot_ = kNoSlot;
  size_t stale_ = 0;  // heap entries whose task was removed
  IdIndex index_;
  // Clock reading of the last push that left more than kKeptCapacity tasks.
  int64_t last_burst_ = 0;
};

}  // namespace base::threading

#endif  // CORE_THREADING_TASK_QUEUE_H_
