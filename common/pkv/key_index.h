#ifndef COMMON_PKV_KEY_INDEX_H_
#define COMMON_PKV_KEY_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The in-memory index of a store: each key with a value of the format's own.
// The keys and values lie in one array in insertion order and a table of
// positions finds them by hash (open addressing, linear probing), so loading
// a store of 10^5 keys makes a handful of allocations instead of one per
// key, and dropping the index frees as few. Keys are never removed: no store
// format removes one.
//
// Thread-compatible: the store's one thread at a time.
namespace base::pkv {

template <typename Value>
class KeyIndex {
 public:
  struct Entry {
    std::string key;
    Value value{};
  };

  size_t size() const { return entries_.size(); }

  // Room for `count` keys in all without growing.
  void reserve(size_t count) {
    entries_.reserve(count);
    if (count * 2 > table_.size()) Rehash(TableSizeFor(count));
  }

  // The value of `key`, or null.
  Value* Find(std::string_view key) {
    if (table_.empty()) return nullptr;
    const uint32_t hash = Hash(key);
    for (size_t at = hash & Mask();; at = (at + 1) & Mask()) {
      const Slot& slot = table_[at];
      if (slot.position == 0) return nullptr;
      if (slot.hash == hash && entries_[slot.position - 1].key == key) {
        return &entries_[slot.position - 1].value;
      }
    }
  }

  bool Contains(std::string_view key) { return Find(key) != nullptr; }

  // The value of `key`, added value-initialised when the key is new.
  Value& operator[](std::string_view key) {
    if ((entries_.size() + 1) * 2 > table_.size()) Rehash(TableSizeFor(entries_.size() + 1));
    const uint32_t hash = Hash(key);
    size_t at = hash & Mask();
    for (;; at = (at + 1) & Mask()) {
      const Slot& slot = table_[at];
      if (slot.position == 0) break;
      if (slot.hash == hash && entries_[slot.position - 1].key == key) {
        return entries_[slot.position - 1].value;
      }
    }
    entries_.push_back(Entry{std::string(key), Value{}});
    table_[at] = {static_cast<uint32_t>(entries_.size()), hash};
    return entries_.back().value;
  }

  // In insertion order.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  struct Slot {
    uint32_t position = 0;  // 1 + the entry's index; 0 for a free slot
    uint32_t hash = 0;
  };

  static uint32_t Hash(std::string_view key) {
    const size_t hash = std::hash<std::string_view>()(key);
    return static_cast<uint32_t>(hash ^ (hash >> 32));
  }

  // At most half full, a power of two.
  static size_t TableSizeFor(size_t count) {
    size_t size = 16;
    while (size < count * 2) size *= 2;
    return size;
  }

  size_t Mask() const { return table_.size() - 1; }

  void Rehash(size_t size) {
    std::vector<Slot> table(size);
    for (const Slot& slot : table_) {
      if (slot.position == 0) continue;
      size_t at = slot.hash & (size - 1);
      while (table[at].position != 0) at = (at + 1) & (size - 1);
      table[at] = slot;
    }
    table_ = std::move(table);
  }

  std::vector<Entry> entries_;
  std::vector<Slot> table_;
};

}  // namespace base::pkv

#endif  // COMMON_PKV_KEY_INDEX_H_
