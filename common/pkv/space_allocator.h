#ifndef COMMON_PKV_SPACE_ALLOCATOR_H_
#define COMMON_PKV_SPACE_ALLOCATOR_H_

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "common/pkv/pkv_fatal_error.h"

// Buddy-style space of a value file: blocks of 4 to 65,536 bytes (powers of
// two), one ordered free set per order, the lowest fitting offset first. It
// knows offsets and sizes only; the owner grows the file through the expand
// callback. Used by one store; its callers serialise.
namespace base::pkv {

struct UsedSpan {
  int32_t offset = 0;
  uint64_t length = 0;  // the block size; only the low 32 bits count
};

class SpaceAllocator : public FatalErrorReporter {
 public:
  static constexpr int kMinOrder = 2;
  static constexpr int kMaxOrder = 16;
  static constexpr uint64_t kMaxBlockSize = uint64_t{1} << kMaxOrder;

  // Returns the offset of `size` fresh bytes at the end of the file, or -1.
  using ExpandCallback = std::function<int32_t(uint64_t size)>;

  explicit SpaceAllocator(ExpandCallback expand);
  ~SpaceAllocator() override = default;

  // The order of the block for `size` bytes (2 below 4); sizes above 65,536
  // have none and answer 17.
  static int OrderOf(uint64_t size);

  int32_t Allocate(uint64_t size);
  void Release(int32_t offset, uint64_t size);
  void AddFreeSpan(int32_t offset, uint64_t length);
  // Frees every byte of [start, end) that no span covers. Spans are clamped
  // to the range and may overlap; bytes inside any span are never freed.
  void Init(std::vector<UsedSpan>& spans, uint32_t start, uint64_t end);
  uint64_t GetFreeSize() const;

  const std::set<int32_t>& free_set(int order) const { return free_sets_[order]; }
  uint64_t highest_order() const { return highest_order_; }

 private:
  void AddFree(int order, int64_t offset);
  void LowerHighestOrder();

  ExpandCallback expand_;
  std::array<std::set<int32_t>, kMaxOrder + 1> free_sets_;
  uint64_t highest_order_ = kMinOrder;
};

}  // namespace base::pkv

#endif  // COMMON_PKV_SPACE_ALLOCATOR_H_
