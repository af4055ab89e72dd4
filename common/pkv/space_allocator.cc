#include "common/pkv/space_allocator.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "common/log/logging.h"

namespace base::pkv {

SpaceAllocator::SpaceAllocator(ExpandCallback expand) : expand_(std::move(expand)) {}

int SpaceAllocator::OrderOf(uint64_t size) {
  if (size > kMaxBlockSize) return kMaxOrder + 1;
  if (size < 4) return kMinOrder;
  return static_cast<int>(std::bit_width(size - 1));
}

void SpaceAllocator::AddFree(int order, int64_t offset) {
  free_sets_[order].insert(static_cast<int32_t>(offset));
  highest_order_ = std::max<uint64_t>(highest_order_, static_cast<uint64_t>(order));
}

void SpaceAllocator::LowerHighestOrder() {
  while (highest_order_ > kMinOrder && free_sets_[highest_order_].empty()) --highest_order_;
}

int32_t SpaceAllocator::Allocate(uint64_t size) {
  if (size > kMaxBlockSize) return -1;
  int order = OrderOf(size);
  int found = -1;
  for (int j = order; j <= static_cast<int>(highest_order_); ++j) {
    if (!free_sets_[j].empty()) {
      found = j;
      break;
    }
  }
  if (found < 0) return expand_ ? expand_(uint64_t{1} << order) : -1;
  std::set<int32_t>& set = free_sets_[found];
  int32_t offset = *set.begin();
  set.erase(set.begin());
  LowerHighestOrder();
  for (int i = order; i < found; ++i) AddFree(i, int64_t{offset} + (int64_t{1} << i));
  return offset;
}

void SpaceAllocator::Release(int32_t offset, uint64_t size) {
  if (size > kMaxBlockSize) {
    HB_PKV_FATAL(this) << "size exceed limit: " << size;
    return;
  }
  int order = OrderOf(size);
  uint32_t block = uint32_t{1} << order;
  HB_LOG_INFO << "size = " << size << ", actual release size = " << block;
  uint32_t lo = static_cast<uint32_t>(offset);
  uint32_t hi = lo + block;
  while (order < kMaxOrder && !free_sets_[order].empty()) {
    std::set<int32_t>& set = free_sets_[order];
    uint32_t step = uint32_t{1} << order;
    auto right = set.lower_bound(static_cast<int32_t>(lo));
    if (right != set.end()) {
      if (static_cast<uint32_t>(*right) != hi) break;
      set.erase(right);
      hi += step;
    } else {
      auto left = std::prev(set.end());
      if (static_cast<uint32_t>(*left) + step != lo) break;
      lo = static_cast<uint32_t>(*left);
      set.erase(left);
    }
    LowerHighestOrder();
    ++order;
  }
  AddFree(order, static_cast<int32_t>(lo));
}

void SpaceAllocator::AddFreeSpan(int32_t offset, uint64_t length) {
  int64_t position = offset;
  uint64_t remaining = length;
  for (int i = 0; i < kMaxOrder && remaining != 0; ++i) {
    if ((remaining & 1) != 0) {
      AddFree(i, position);
      position += int64_t{1} << i;
    }
    remaining >>= 1;
  }
  for (uint64_t n = 0; n < remaining; ++n) {
    AddFree(kMaxOrder, position);
    position += static_cast<int64_t>(kMaxBlockSize);
  }
}

void SpaceAllocator::Init(std::vector<UsedSpan>& spans, uint32_t start, uint64_t end) {
  std::sort(spans.begin(), spans.end(),
            [](const UsedSpan& a, const UsedSpan& b) { return a.offset < b.offset; });
  // 64-bit positions: a span the key file claims past the end, before the
  // start or across another span can neither wrap nor free a live byte.
  end = std::min<uint64_t>(end, static_cast<uint64_t>(INT32_MAX));
  uint64_t position = start;
  for (const UsedSpan& span : spans) {
    if (span.offset < 0) continue;
    uint64_t span_start = static_cast<uint64_t>(span.offset);
    uint64_t span_end = span_start + (span.length & 0xFFFFFFFFu);
    if (span_start >= end) break;
    if (position < span_start) {
      AddFreeSpan(static_cast<int32_t>(position), span_start - position);
    }
    position = std::max(position, std::min(span_end, end));
  }
  if (position < end) AddFreeSpan(static_cast<int32_t>(position), end - position);
  std::vector<UsedSpan>().swap(spans);
}

uint64_t SpaceAllocator::GetFreeSize() const {
  uint64_t total = 0;
  for (int order = 0; order <= kMaxOrder; ++order) {
    total += static_cast<uint64_t>(free_sets_[order].size()) << order;
  }
  return total;
}

}  // namespace base::pkv
