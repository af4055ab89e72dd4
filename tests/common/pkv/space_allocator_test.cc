#include "common/pkv/space_allocator.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/common/pkv/pkv_test_support.h"

namespace base::pkv {
namespace {

// A value file whose end grows by each expansion, starting at `end`.
struct Growing {
  explicit Growing(int32_t start) : end(start) {}
  SpaceAllocator::ExpandCallback Callback() {
    return [this](uint64_t size) {
      requests.push_back(size);
      int32_t offset = end;
      end += static_cast<int32_t>(size);
      return offset;
    };
  }
  int32_t end;
  std::vector<uint64_t> requests;
};

TEST(SpaceAllocatorTest, OrdersFollowTheBlockRule) {
  struct Row {
    uint64_t size;
    int order;
  } rows[] = {{0, 2}, {1, 2}, {3, 2}, {4, 2}, {5, 3}, {64, 6}, {65, 7}, {65536, 16}, {65537, 17}};
  for (const Row& row : rows) EXPECT_EQ(SpaceAllocator::OrderOf(row.size), row.order) << row.size;
}

TEST(SpaceAllocatorTest, SmallSizesTakeFourBytesAndLargeOnesTheirPower) {
  Growing file(128);
  SpaceAllocator allocator(file.Callback());
  EXPECT_EQ(allocator.Allocate(0), 128);
  EXPECT_EQ(allocator.Allocate(1), 132);
  EXPECT_EQ(allocator.Allocate(4), 136);
  EXPECT_EQ(allocator.Allocate(65536), 140);
  EXPECT_EQ(file.requests, (std::vector<uint64_t>{4, 4, 4, 65536}));
}

TEST(SpaceAllocatorTest, TooLargeNeverGrowsTheFile) {
  Growing file(128);
  SpaceAllocator allocator(file.Callback());
  EXPECT_EQ(allocator.Allocate(65537), -1);
  EXPECT_TRUE(file.requests.empty());
}

TEST(SpaceAllocatorTest, NothingFreeAsksTheCallbackAndPassesItsAnswer) {
  Growing file(4096);
  SpaceAllocator allocator(file.Callback());
  EXPECT_EQ(allocator.Allocate(100), 4096);
  EXPECT_EQ(file.requests, (std::vector<uint64_t>{128}));
  SpaceAllocator failing([](uint64_t) { return -1; });
  EXPECT_EQ(failing.Allocate(100), -1);
  EXPECT_EQ(failing.GetFreeSize(), 0u);
}

TEST(SpaceAllocatorTest, SplitKeepsTheUpperHalvesFree) {
  SpaceAllocator allocator(nullptr);
  allocator.AddFreeSpan(128, 64);
  ASSERT_EQ(allocator.free_set(6), (std::set<int32_t>{128}));
  EXPECT_EQ(allocator.Allocate(10), 128);
  EXPECT_EQ(allocator.free_set(4), (std::set<int32_t>{144}));
  EXPECT_EQ(allocator.free_set(5), (std::set<int32_t>{160}));
  EXPECT_TRUE(allocator.free_set(6).empty());
  EXPECT_EQ(allocator.highest_order(), 5u);
  EXPECT_EQ(allocator.GetFreeSize(), 48u);
}

TEST(SpaceAllocatorTest, NeighboursMergeInEitherOrder) {
  for (bool left_first : {false, true}) {
    SpaceAllocator allocator(nullptr);
    allocator.Release(left_first ? 128 : 132, 4);
    allocator.Release(left_first ? 132 : 128, 4);
    EXPECT_TRUE(allocator.free_set(2).empty()) << left_first;
    EXPECT_EQ(allocator.free_set(3), (std::set<int32_t>{128})) << left_first;
  }
}

TEST(SpaceAllocatorTest, LeftNeighbourIgnoredWhileAFreeBlockLiesFurtherRight) {
  SpaceAllocator allocator(nullptr);
  allocator.Release(128, 4);
  allocator.Release(200, 4);
  allocator.Release(132, 4);
  EXPECT_EQ(allocator.free_set(2), (std::set<int32_t>{128, 132, 200}));
  EXPECT_TRUE(allocator.free_set(3).empty());
}

TEST(SpaceAllocatorTest, OversizedReleaseIsReportedAndChangesNothing) {
  pkvtest::RecordingFileListener listener;
  SpaceAllocator allocator(nullptr);
  allocator.SetListener(&listener);
  allocator.AddFreeSpan(128, 12);
  allocator.Release(4096, 70000);
  ASSERT_EQ(listener.reports.size(), 1u);
  EXPECT_EQ(listener.reports[0].message, "size exceed limit: 70000");
  EXPECT_EQ(listener.reports[0].function, "base::pkv::SpaceAllocator::Release");
  EXPECT_EQ(allocator.GetFreeSize(), 12u);
}

TEST(SpaceAllocatorTest, FreeSpanIsCutSmallestBlocksFirst) {
  SpaceAllocator allocator(nullptr);
  allocator.AddFreeSpan(128, 12);
  EXPECT_EQ(allocator.free_set(2), (std::set<int32_t>{128}));
  EXPECT_EQ(allocator.free_set(3), (std::set<int32_t>{132}));
  allocator.AddFreeSpan(1 << 20, 3 * 65536 + 1);
  EXPECT_EQ(allocator.free_set(0), (std::set<int32_t>{1 << 20}));
  EXPECT_EQ(allocator.free_set(16).size(), 3u);
  EXPECT_EQ(*allocator.free_set(16).begin(), (1 << 20) + 1);
  EXPECT_EQ(allocator.highest_order(), 16u);
}

TEST(SpaceAllocatorTest, InitFreesTheGapsBetweenUsedSpans) {
  SpaceAllocator allocator(nullptr);
  std::vector<UsedSpan> spans = {{160, 32}, {128, 8}};
  allocator.Init(spans, 128, 256);
  EXPECT_TRUE(spans.empty());
  EXPECT_EQ(allocator.free_set(3), (std::set<int32_t>{136}));
  EXPECT_EQ(allocator.free_set(4), (std::set<int32_t>{144}));
  EXPECT_EQ(allocator.free_set(6), (std::set<int32_t>{192}));
  EXPECT_EQ(allocator.GetFreeSize(), 88u);
}

// Whatever the key file claims, no byte of a live block becomes free and no
// free block lies outside [start, end).
TEST(SpaceAllocatorTest, InitClampsDamagedSpans) {
  struct Row {
    const char* what;
    std::vector<UsedSpan> spans;
    uint64_t free_size;
  } rows[] = {
      {"overlapping", {{128, 64}, {160, 64}, {136, 8}}, 256 - 224},
      {"past the end", {{128, 8}, {240, 4096}}, 240 - 136},
      {"before the start", {{0, 192}}, 64},
      {"negative offset", {{-64, 1024}, {128, 8}}, 120},
      {"huge length", {{128, 0xFFFFFFFFull}}, 0},
      {"beyond the end", {{4096, 8}}, 128},
  };
  for (Row& row : rows) {
    SpaceAllocator allocator(nullptr);
    std::vector<UsedSpan> live = row.spans;
    allocator.Init(row.spans, 128, 256);
    EXPECT_EQ(allocator.GetFreeSize(), row.free_size) << row.what;
    for (int order = 0; order <= SpaceAllocator::kMaxOrder; ++order) {
      for (int32_t offset : allocator.free_set(order)) {
        int64_t end = int64_t{offset} + (int64_t{1} << order);
        EXPECT_GE(offset, 128) << row.what;
        EXPECT_LE(end, 256) << row.what;
        for (const UsedSpan& span : live) {
          if (span.offset < 0) continue;  // past 2 GiB as an unsigned offset
          int64_t span_end = int64_t{span.offset} + static_cast<int64_t>(span.length & 0xFFFFFFFF);
          EXPECT_TRUE(end <= span.offset || offset >= span_end) << row.what << " " << offset;
        }
      }
    }
  }
}

TEST(SpaceAllocatorTest, ReleasedBlocksAreHandedOutAgainLowestFirst) {
  Growing file(128);
  SpaceAllocator allocator(file.Callback());
  std::vector<int32_t> blocks;
  for (int i = 0; i < 8; ++i) blocks.push_back(allocator.Allocate(16));
  for (int32_t block : blocks) allocator.Release(block, 16);
  EXPECT_EQ(allocator.free_set(7), (std::set<int32_t>{128}));
  EXPECT_EQ(allocator.Allocate(100), 128);
  EXPECT_EQ(file.requests.size(), 8u);
}

}  // namespace
}  // namespace base::pkv
