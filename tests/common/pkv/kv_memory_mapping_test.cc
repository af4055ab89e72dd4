/*
 * Checks the mapping of a store file from opening through appending, reading and discarding, often
 * on files laid out beforehand. WriteStoreFile puts a metadata block and zeros on disk; opening a
 * KVMemoryMapping then keeps the block, corrects its used size, or reports it and starts again at
 * 128 used bytes. Records lie between byte 128 and the used size, and offsets count from the start
 * of the file. The fixture's listener collects the reports, so tests can compare their number and
 * text. The closing tests open a key and a value file as a pair, where a reset of one must empty
 * the other.
 */
#include "common/pkv/kv_memory_mapping.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/pkv/pkv_metadata.h"
#include "tests/common/pkv/pkv_test_support.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"

namespace base::pkv {
namespace {

using pkvtest::ReadU32;

// A store file of `size` bytes holding the given block.
void WriteStoreFile(const std::string& path, size_t size, uint32_t version, uint32_t used,
                    uint32_t data_offset) {
  std::string bytes(size, '\0');
  std::vector<uint8_t> block = metadata::Build(version, used, data_offset);
  // Replaces as many bytes as it puts in, so the file keeps its size as long as that is no smaller
  // than the block.
  bytes.replace(0, block.size(), reinterpret_cast<const char*>(block.data()), block.size());
  hbtest::WriteFile(path, bytes);
}

// Mappings are locals of the test bodies, so they are gone before the listener they point to and
// the directory they lie in.
class KVMemoryMappingTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("store.pk"); }
  hbtest::TempDir dir_;
  pkvtest::RecordingFileListener listener_;
};

// The inner scope closes the mapping before the file is read back.
TEST_F(KVMemoryMappingTest, NewFileHoldsTheExactBlock) {
  {
    KVMemoryMapping file(Path(), 1, &listener_);
    EXPECT_EQ(file.GetVersion(), 1);
    // The used size counts the metadata region too, so 128 means a store with no records.
    EXPECT_EQ(file.GetUsedSize(), 128u);
    EXPECT_TRUE(file.reset_at_open());
  }
  EXPECT_TRUE(listener_.reports.empty());
  std::string bytes = hbtest::ReadFile(Path());
  ASSERT_EQ(bytes.size(), StoreFilePageSize());
  const uint8_t expected[36] = {32, 0, 0,  0, 16, 0, 0, 0, 0, 0, 10,  0, 16, 0, 4,   0, 8, 0,
                                12, 0, 10, 0, 0,  0, 1, 0, 0, 0, 128, 0, 0,  0, 128, 0, 0, 0};
  EXPECT_EQ(bytes.substr(0, 36), std::string(reinterpret_cast<const char*>(expected), 36));
  // The rest of the page must be zero; a stray byte between 36 and 128 would make a later open
  // reject the block.
  EXPECT_EQ(bytes.find_first_not_of('\0', 36), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KVMemoryMappingTest, ReopenKeepsUsedSizeAndRecords) {
  WriteStoreFile(Path(), 4096, 2, 300, 128);
  KVMemoryMapping file(Path(), 1, &listener_);
  // The version in the file wins over the one passed to the constructor, which is for files that
  // start empty.
  EXPECT_EQ(file.GetVersion(), 2);
  EXPECT_EQ(file.GetUsedSize(), 300u);
  EXPECT_EQ(file.GetFileSize(), 4096u);
  EXPECT_FALSE(file.reset_at_open());
  EXPECT_TRUE(listener_.reports.empty());
}

// Records are multiples of four bytes: a damaged size is rounded up so that
// later records stay aligned.
TEST_F(KVMemoryMappingTest, UnalignedUsedSizeIsRoundedUp) {
  WriteStoreFile(Path(), 4096, 1, 301, 128);
  KVMemoryMapping file(Path(), 1, &listener_);
  // 301 goes up to 304, the next multiple of four, and the next append starts there.
  EXPECT_EQ(file.GetUsedSize(), 304u);
  EXPECT_FALSE(file.reset_at_open());
  EXPECT_EQ(file.AppendBytes(8), 304u);
}

TEST_F(KVMemoryMappingTest, ValidFileSmallerThanAPageIsKept) {
  std::string bytes(1024, '\0');
  std::vector<uint8_t> block = metadata::Build(1, 200, 128);
  bytes.replace(0, block.size(), reinterpret_cast<const char*>(block.data()), block.size());
  // Byte 150 lies among the records, between 128 and 200, so a reset or a lost tail would show.
  bytes[150] = 'x';
  hbtest::WriteFile(Path(), bytes);
  {
    KVMemoryMapping file(Path(), 1, &listener_);
    EXPECT_EQ(file.GetUsedSize(), 200u);
    EXPECT_FALSE(file.reset_at_open());
    // With 4096-byte pages the file grows from 1024 to 4096 bytes; growing must not count as a
    // reset.
    EXPECT_EQ(file.GetFileSize(), std::max<size_t>(1024, StoreFilePageSize()));
  }
  EXPECT_EQ(hbtest::ReadFile(Path())[150], 'x');
}

// A file cut short keeps what lies inside it: the used size comes back to
// the file (a whole number of words), reported, and nothing is reset.
TEST_F(KVMemoryMappingTest, UsedSizePastTheFileIsCutToTheFile) {
  // 5001 is both past the end and unaligned. The report gives it as found, before any rounding.
  WriteStoreFile(Path(), 4096, 1, 5001, 128);
  KVMemoryMapping file(Path(), 1, &listener_);
  ASSERT_EQ(listener_.reports.size(), 1u);
  EXPECT_EQ(listener_.reports[0].message,
            "used size beyond the file: used size = 5001, file size = 4096, cut to 4096");
  EXPECT_FALSE(file.reset_at_open());
  EXPECT_EQ(file.GetUsedSize(), 4096u);
  // The used size now equals the file size, so even this small append has to grow the file.
  EXPECT_EQ(file.AppendBytes(8), 4096u);
}

// One way to spoil a block: the three numbers go into the block as written, then the byte at poke,
// if not 0, is overwritten with value. The report is only the start of the expected message.
struct BadBlock {
  const char* what;
  uint32_t version, used, data_offset;
  size_t poke;  // 0: none
  uint8_t value;
  const char* report;
};

class BadBlockTest : public KVMemoryMappingTest, public ::testing::WithParamInterface<BadBlock> {};

TEST_P(BadBlockTest, IsReportedAndReset) {
  const BadBlock& row = GetParam();
  WriteStoreFile(Path(), 4096, row.version, row.used, row.data_offset);
  if (row.poke != 0) {
    std::string bytes = hbtest::ReadFile(Path());
    bytes[row.poke] = static_cast<char>(row.value);
    hbtest::WriteFile(Path(), bytes);
  }
  KVMemoryMapping file(Path(), 1, &listener_);
  ASSERT_EQ(listener_.reports.size(), 1u);
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(listener_.reports[0].message.rfind(row.report, 0), 0u) << listener_.reports[0].message;
  EXPECT_TRUE(file.reset_at_open());
  // A reset file takes the version given at open, so the row with version 0 comes back as 1.
  EXPECT_EQ(file.GetVersion(), 1);
  EXPECT_EQ(file.GetUsedSize(), 128u);
}

// Each row breaks one thing and leaves the others valid, so a reset can be traced to a single
// check. For example, a used size of 100 ends before the records begin at 128, and byte 100 falls
// in the stretch that must be zero.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BadBlockTest,
    ::testing::Values(BadBlock{"data_offset_64", 1, 300, 64, 0, 0,
                               "invalid metadata: version = 1, used size = 300"},
                      BadBlock{"version_0", 0, 300, 128, 0, 0, "invalid metadata: version = 0"},
                      BadBlock{"used_below_data", 1, 100, 128, 0, 0,
                               "invalid metadata: version = 1, used size = 100"},
                      BadBlock{"byte_100", 1, 300, 128, 100, 1,
                               "invalid metadata: not all zero in [36, 128]"},
                      BadBlock{"root_offset", 1, 300, 128, 4, 0xF0, "metadata verify failed"},
                      BadBlock{"vtable_size", 1, 300, 128, 10, 0xFF, "metadata verify failed"}),
    hbtest::NameFromWhat());

TEST_F(KVMemoryMappingTest, AppendsDoubleTheFileUntilTheyFit) {
  WriteStoreFile(Path(), 4096, 1, 4000, 128);
  KVMemoryMapping file(Path(), 1, &listener_);
  // 4000 + 200 = 4200 does not fit in 4096, and one doubling to 8192 is enough.
  EXPECT_EQ(file.AppendBytes(200), 4000u);
  EXPECT_EQ(file.GetFileSize(), 8192u);
  EXPECT_EQ(file.GetUsedSize(), 4200u);

  std::string second = dir_.File("second.pk");
  WriteStoreFile(second, 4096, 1, 4000, 128);
  KVMemoryMapping other(second, 1, &listener_);
  // 4000 + 10000 = 14000 is still too much for 8192, so the size doubles twice, to 16384.
  EXPECT_EQ(other.AppendBytes(10000), 4000u);
  EXPECT_EQ(other.GetFileSize(), 16384u);
  EXPECT_TRUE(listener_.reports.empty());
}

TEST_F(KVMemoryMappingTest, AppendWritesTheBytesThenPublishes) {
  KVMemoryMapping file(Path(), 1, &listener_);
  std::string record(5000, 'r');
  EXPECT_EQ(file.Append(record.data(), record.size()), 128u);
  EXPECT_EQ(file.GetUsedSize(), 5128u);
  // The address is fetched after the append, because growing the file may move the mapping.
  const uint8_t* data = file.GetData(128, record.size());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), record.size()), record);
}

TEST_F(KVMemoryMappingTest, OutOfRangeAccessesAreReported) {
  WriteStoreFile(Path(), 4096, 1, 300, 128);
  KVMemoryMapping file(Path(), 1, &listener_);
  // An empty range is refused even at a valid offset.
  EXPECT_EQ(file.GetData(128, 0), nullptr);
  ASSERT_EQ(listener_.reports.size(), 1u);
  EXPECT_EQ(listener_.reports[0].message,
            "data access out of range: end 128, offset >= 128, size = 0");
  // Offset 300 is the first byte past the used region; being inside the file is not enough.
  EXPECT_EQ(file.GetData(300), nullptr);
  EXPECT_EQ(listener_.reports[1].message,
            "data access out of range: offset 300 should >= 128 and < 300 (used_size) and < 4096 "
            "(file_size)");
  EXPECT_EQ(file.GetData(290, 20), nullptr);
  EXPECT_EQ(
      listener_.reports[2].message.rfind("data access out of range: end 310 should >= 128", 0), 0u);
  // Byte 127 belongs to the metadata region, which record reads may not reach.
  EXPECT_EQ(file.GetData(127), nullptr);
  EXPECT_EQ(file.GetData(-5, 4), nullptr);
  // A size that wraps 32 bits must not look like a small one.
  EXPECT_EQ(file.GetData(128, (uint64_t{1} << 32) + 4), nullptr);
  // Each of the six refused reads made one report.
  EXPECT_EQ(listener_.reports.size(), 6u);
  EXPECT_EQ(listener_.reports[0].function, "base::pkv::KVMemoryMapping::GetData");
  // The end is exclusive: 296 + 4 = 300 just touches the used size and is allowed.
  ASSERT_NE(file.GetData(296, 4), nullptr);
}

TEST_F(KVMemoryMappingTest, CheckBufferNeedsBothEndsInTheUsedRegion) {
  WriteStoreFile(Path(), 4096, 1, 300, 128);
  KVMemoryMapping file(Path(), 1, &listener_);
  const uint8_t* start = file.GetData(128);
  ASSERT_NE(start, nullptr);
  // 128 + 172 = 300 fills the used region exactly; one byte more is refused.
  EXPECT_TRUE(file.CheckBuffer(start, 172));
  EXPECT_FALSE(file.CheckBuffer(start, 173));
  EXPECT_FALSE(file.CheckBuffer(start - 1, 4));
  EXPECT_FALSE(file.CheckBuffer(start, uint64_t{1} << 32));
  // Added to the start address, this length would wrap round to just below it, so a plain
  // comparison of ends would let it pass.
  EXPECT_FALSE(file.CheckBuffer(start, SIZE_MAX));
  // Unlike GetData, CheckBuffer only answers and reports nothing.
  EXPECT_TRUE(listener_.reports.empty());
}

TEST_F(KVMemoryMappingTest, DiscardFromCutsOnlyInsideTheUsedRegion) {
  WriteStoreFile(Path(), 4096, 1, 300, 128);
  KVMemoryMapping file(Path(), 1, &listener_);
  // A cut at 400 would raise the used size over bytes never written as records, and one at 100
  // would run into the metadata. Both leave it at 300.
  file.DiscardFrom(400);
  file.DiscardFrom(100);
  EXPECT_EQ(file.GetUsedSize(), 300u);
  file.DiscardFrom(200);
  EXPECT_EQ(file.GetUsedSize(), 200u);
}

TEST_F(KVMemoryMappingTest, SecondOpenOfAHeldFileHasNoMapping) {
  KVMemoryMapping first(Path(), 1, &listener_);
  // The first mapping still holds the file. The second object exists without one, and its calls
  // must answer with failure values instead of touching memory.
  KVMemoryMapping second(Path(), 1, &listener_);
  EXPECT_EQ(second.GetVersion(), -1);
  EXPECT_EQ(second.GetUsedSize(), 0u);
  EXPECT_EQ(second.GetFileSize(), 0u);
  EXPECT_EQ(second.AppendBytes(4), kAppendFailed);
  EXPECT_EQ(second.Append("abcd", 4), kAppendFailed);
  EXPECT_EQ(second.GetDataRange().begin, nullptr);
  EXPECT_TRUE(listener_.reports.empty());
}

// When one file of a pair is new or was reset, the other one's records would
// be paired with foreign data: both start empty.
TEST_F(KVMemoryMappingTest, PairResetsBothWhenOneFileWasReset) {
  std::string path = dir_.File("pair");
  for (const char* lost : {".pk", ".pv"}) {
    {
      // Closing this pair releases both files for the reopen below. The second round starts from
      // the files the first left empty, so each round appends from 128 to 132.
      KVMemoryMappingPair pair(path, 1, &listener_);
      pair.key_mapping.Append("keys", 4);
      pair.value_mapping.Append("vals", 4);
    }
    ASSERT_EQ(::remove((path + lost).c_str()), 0);
    // Leaves only what the reopen reports to be counted.
    listener_.reports.clear();
    KVMemoryMappingPair pair(path, 1, &listener_);
    EXPECT_EQ(pair.key_mapping.GetUsedSize(), 128u) << lost;
    EXPECT_EQ(pair.value_mapping.GetUsedSize(), 128u) << lost;
    ASSERT_EQ(listener_.reports.size(), 1u) << lost;
    // The third character tells .pk from .pv. The message names the removed file as reset and
    // gives the used size of the surviving one, 128 + 4 = 132.
    EXPECT_EQ(listener_.reports[0].message,
              std::string(lost[2] == 'k' ? "key file was reset, reset value file"
                                         : "value file was reset, reset key file") +
                  ": used size = 132");
  }
}

// Both files start empty here, so there are no records to throw away and nothing to report.
TEST_F(KVMemoryMappingTest, PairOfTwoNewFilesReportsNothing) {
  KVMemoryMappingPair pair(dir_.File("fresh"), 2, &listener_);
  EXPECT_EQ(pair.key_mapping.GetVersion(), 2);
  EXPECT_EQ(pair.value_mapping.GetVersion(), 2);
  EXPECT_TRUE(listener_.reports.empty());
}

}  // namespace
}  // namespace base::pkv
