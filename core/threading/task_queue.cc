#include "core/threading/task_queue.h"

#include <algorithm>

namespace base::threading {

int64_t TaskQueue::FrontDue() const {
  return RingFrontComesFirst() ? RingAt(0).due : heap_.front().due;
}

bool TaskQueue::RingFrontComesFirst() const {
  if (ring_size_ == 0) return false;
  if (heap_.empty()) return true;
  const RingEntry& front = RingAt(0);
  const HeapEntry& top = heap_.front();
  return front.due != top.due ? front.due < top.due : front.id < top.id;
}

void TaskQueue::Push(uint64_t id, int64_t due, int64_t now, QueuedTask task) {
  if (due <= now && (ring_size_ == 0 || due >= RingAt(ring_size_ - 1).due)) {
    PushRing(id, due, std::move(task));
  } else {
    PushHeap(id, due, std::move(task));
  }
  if (ring_size_ + heap_.size() > kKeptCapacity) last_burst_ = now;
}

void TaskQueue::PushRing(uint64_t id, int64_t due, QueuedTask task) {
  if (ring_size_ == ring_.size()) {
    std::vector<RingEntry> grown(ring_.empty() ? 64 : ring_.size() * 2);
    for (size_t i = 0; i < ring_size_; ++i) grown[i] = std::move(RingAt(i));
    ring_ = std::move(grown);
    ring_head_ = 0;
  }
  RingEntry& entry = RingAt(ring_size_++);
  entry.due = due;
  entry.id = id;
  entry.live = true;
  entry.task = std::move(task);
}

bool TaskQueue::RemoveFromRing(uint64_t id, QueuedTask* task) {
  // Ids increase along the ring.
  size_t low = 0;
  size_t high = ring_size_;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    if (RingAt(mid).id < id) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low == ring_size_) return false;
  RingEntry& entry = RingAt(low);
  if (entry.id != id || !entry.live) return false;
  *task = std::move(entry.task);
  entry.task = QueuedTask();
  entry.live = false;
  DropDeadRingFront();
  if (empty()) ReleaseSpareCapacity();
  return true;
}

void TaskQueue::ReleaseSpareCapacity() {
  // Every entry left is dead or free and holds no task, so this runs no
  // destructor of posted work.
  if (ring_.size() > kKeptCapacity) {
    ring_ = std::vector<RingEntry>();
    ring_head_ = 0;
  }
  if (slots_.size() > kKeptCapacity) {
    slots_ = std::vector<Slot>();
    free_slot_ = kNoSlot;
    heap_ = std::vector<HeapEntry>();
    stale_ = 0;
    index_.Clear();
  }
}

void TaskQueue::PopRingFront() {
  RingAt(0).live = false;
  ring_head_ = (ring_head_ + 1) & (ring_.size() - 1);
  --ring_size_;
}

void TaskQueue::DropDeadRingFront() {
  while (ring_size_ != 0 && !RingAt(0).live) PopRingFront();
}

void TaskQueue::PushHeap(uint64_t id, int64_t due, QueuedTask task) {
  uint32_t slot = AcquireSlot();
  slots_[slot].id = id;
  slots_[slot].task = std::move(task);
  index_.Insert(id, slot);
  heap_.push_back(HeapEntry{due, id, slot});
  std::push_heap(heap_.begin(), heap_.end(), Later);
}

bool TaskQueue::PopDueBefore(int64_t now, uint64_t* id, QueuedTask* task, uint64_t max_id) {
  if (RingFrontComesFirst()) {
    RingEntry& front = RingAt(0);
    if (front.due >= now || front.id > max_id) return false;
    *id = front.id;
    *task = std::move(front.task);
    front.task = QueuedTask();
    PopRingFront();
    DropDeadRingFront();
  } else {
    if (heap_.empty() || heap_.front().due >= now || heap_.front().id > max_id) return false;
    const HeapEntry front = heap_.front();
    *id = front.id;
    index_.Erase(front.id);
    *task = ReleaseSlot(front.slot);
    PopFront();
    DropStaleFront();
  }
  if (empty()) ReleaseSpareCapacityAfterHold(now);
  return true;
}

bool TaskQueue::Remove(uint64_t id, QueuedTask* task) {
  uint32_t slot;
  if (id == 0) return false;
  if (!index_.Find(id, &slot)) return RemoveFromRing(id, task);
  index_.Erase(id);
  *task = ReleaseSlot(slot);
  ++stale_;  // its heap entry stays until it reaches the front or a compaction
  DropStaleFront();
  CompactIfMostlyStale();
  if (empty()) ReleaseSpareCapacity();
  return true;
}

void TaskQueue::TakeAll(std::vector<QueuedTask>* out) {
  for (size_t i = 0; i < ring_size_; ++i) {
    RingEntry& entry = RingAt(i);
    if (entry.live) out->push_back(std::move(entry.task));
    entry = RingEntry();
  }
  ring_head_ = 0;
  ring_size_ = 0;
  for (Slot& slot : slots_) {
    if (slot.id != 0) out->push_back(std::move(slot.task));
  }
  heap_.clear();
  slots_.clear();
  free_slot_ = kNoSlot;
  stale_ = 0;
  index_.Clear();
}

uint32_t TaskQueue::AcquireSlot() {
  if (free_slot_ != kNoSlot) {
    uint32_t slot = free_slot_;
    free_slot_ = slots_[slot].next_free;
    return slot;
  }
  slots_.emplace_back();
  return static_cast<uint32_t>(slots_.size() - 1);
}

QueuedTask TaskQueue::ReleaseSlot(uint32_t slot) {
  QueuedTask task = std::move(slots_[slot].task);
  slots_[slot].task = QueuedTask();
  slots_[slot].id = 0;
  slots_[slot].next_free = free_slot_;
  free_slot_ = slot;
  return task;
}

void TaskQueue::PopFront() {
  std::pop_heap(heap_.begin(), heap_.end(), Later);
  heap_.pop_back();
}

void TaskQueue::DropStaleFront() {
  while (!heap_.empty() && IsStale(heap_.front())) {
    PopFront();
    --stale_;
  }
}

void TaskQueue::CompactIfMostlyStale() {
  if (stale_ < 64 || stale_ * 2 < heap_.size()) return;
  std::erase_if(heap_, [this](const HeapEntry& entry) { return IsStale(entry); });
  std::make_heap(heap_.begin(), heap_.end(), Later);
  stale_ = 0;
}

void TaskQueue::IdIndex::Insert(uint64_t id, uint32_t slot) {
  if ((count_ + 1) * 2 > table_.size()) Grow();
  size_t mask = table_.size() - 1;
  size_t i = Home(id);
  while (table_[i].id != 0) i = (i + 1) & mask;
  table_[i] = Entry{id, slot};
  ++count_;
}

bool TaskQueue::IdIndex::Find(uint64_t id, uint32_t* slot) const {
  if (table_.empty()) return false;
  size_t mask = table_.size() - 1;
  for (size_t i = Home(id); table_[i].id != 0; i = (i + 1) & mask) {
    if (table_[i].id == id) {
      *slot = table_[i].slot;
      return true;
    }
  }
  return false;
}

void TaskQueue::IdIndex::Erase(uint64_t id) {
  if (table_.empty()) return;
  size_t mask = table_.size() - 1;
  size_t hole = Home(id);
  while (table_[hole].id != id) {
    if (table_[hole].id == 0) return;
    hole = (hole + 1) & mask;
  }
  // Shift later members of the probe run back so lookups never hit a gap.
  for (size_t j = (hole + 1) & mask; table_[j].id != 0; j = (j + 1) & mask) {
    size_t home = Home(table_[j].id);
    bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (!stays) {
      table_[hole] = table_[j];
      hole = j;
    }
  }
  table_[hole] = Entry{};
  --count_;
}

void TaskQueue::IdIndex::Clear() {
  table_.clear();
  count_ = 0;
  shift_ = 64;
}

void TaskQueue::IdIndex::Grow() {
  std::vector<Entry> old = std::move(table_);
  size_t capacity = old.empty() ? 64 : old.size() * 2;
  table_.assign(capacity, Entry{});
  shift_ = 64 - __builtin_ctzll(capacity);
  count_ = 0;
  for (const Entry& entry : old) {
    if (entry.id != 0) Insert(entry.id, entry.slot);
  }
}

}  // namespace base::threading
