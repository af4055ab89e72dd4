/*
 * Tests the format-2 store through the PKV interface and through the bytes of its two files. A key
 * record here holds the type, offset, size and crc of its value and is patched in place on an
 * overwrite, while the value file holds bare blocks. Many tests therefore read fields of the
 * record at 128 to see which block a set chose, and use the stats to see which blocks were freed.
 * Others close the store, patch a file and open it again to see what the load keeps. Patching and
 * reopening need the earlier store to be gone first.
 */
#include "common/pkv/pkv2.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/pkv/flatbuffers.h"
#include "common/pkv/pkv.h"
#include "tests/common/pkv/pkv_test_support.h"
#include "tests/support/bytes.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"

namespace base::pkv {
namespace {

using hbtest::Hex;
using pkvtest::ReadU32;
using pkvtest::WriteU32;

// The value under this offset is where the next record would start, so it also ends a walk over
// the records.
constexpr size_t kUsedSize = 0x1c;  // used_size in a file's metadata block

// Sums the whole string, so callers pass exactly the value's bytes: a string with its terminating
// zero, but without the unused rest of its block.
uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Gives the four bytes as they stand in the file, so that a computed crc can be put into an
// expected hex dump.
std::string U32(uint32_t value) {
  std::string bytes(4, '\0');
  WriteU32(bytes, 0, value);
  return bytes;
}

class PKV2Test : public ::testing::Test {
 protected:
  // Asks for format 2 and clears files of another version. Tests call it again after closing a
  // store to run the load on what is on disk.
  std::unique_ptr<PKV> Open() {
    return PKV::Create(path_, PKVVersionConfig::ClearIncompatibleVersionData(2));
  }
  std::string Keys() const { return hbtest::ReadFile(PKV::GetKeyFilePath(path_)); }
  std::string Values() const { return hbtest::ReadFile(PKV::GetValueFilePath(path_)); }
  // Takes the file's path, so one helper serves both the key file and the value file. No store may
  // be open on them, as the whole file is written back.
  void Patch(const std::string& file, const std::function<void(std::string&)>& patch) {
    std::string bytes = hbtest::ReadFile(file);
    patch(bytes);
    hbtest::WriteFile(file, bytes);
  }

  hbtest::TempDir dir_;
  // Built from dir_, which therefore has to be declared first.
  std::string path_ = dir_.File("store");
  pkvtest::RecordingListener listener_;
};

TEST_F(PKV2Test, TemplateIsTheFlatBufferOfTheLayout) {
  // The template is the fixed 44-byte part of a key record. A record adds a length in front and
  // the name behind it, so a change here would change the layout on disk.
  const auto& bytes = fb::PKeyTemplate();
  EXPECT_EQ(Hex(std::string(bytes.begin(), bytes.end()), " "),
            "14 00 00 00 10 00 18 00 08 00 0c 00 10 00 06 00 07 00 14 00 10 00 00 00 00 00 07 "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 04 00 00 00");
}

TEST_F(PKV2Test, FirstKeyRecordAndBlockAreExact) {
  {
    std::unique_ptr<PKV> store = Open();
    ASSERT_EQ(store->GetFormatVersion(), 2);
    store->SetInt32("hello", 7);
    PKVStats stats = store->GetStats();
    // 60 bytes are 4 for the length, 44 for the fixed part, 4 for the name's length and 8 for
    // "hello" with its zero and padding.
    EXPECT_EQ(stats.key_used_size, 128u + 60u);
    EXPECT_EQ(stats.value_used_size, 128u + 4u);  // one 4-byte block from the expand callback
    EXPECT_EQ(stats.value_free_size, 0u);
  }
  std::string keys = Keys();
  // The length 0x38 = 56 leaves out its own four bytes. The value offset is 0x80 = 128 and the
  // value size 4; the crc is that of the value block, since format 2 keeps no checksum beside the
  // value itself.
  std::string expected =
      "38 00 00 00 14 00 00 00 10 00 18 00 08 00 0c 00 10 00 06 00 07 00 14 "
      "00 10 00 00 00 00 00 01 00 80 00 00 00 04 00 00 00 " +
      Hex(U32(Crc(std::string("\x07\0\0\0", 4))), " ") +
      " 04 00 00 00 05 00 00 00 68 65 6c 6c 6f 00 00 00";
  EXPECT_EQ(Hex(keys.substr(128, 60), " "), expected);
  EXPECT_EQ(Hex(Values().substr(128, 4), " "), "07 00 00 00");
  EXPECT_TRUE(listener_.reports.empty());
}

TEST_F(PKV2Test, RecordSizeFollowsTheNameLength) {
  struct Row {
    std::string key;
    uint32_t n;
  };
  // The length is 48 plus the name with its zero, rounded up to four bytes. "abc" needs 4 and
  // gives 52, "abcd" needs 5 and so 8, which gives 56. The empty name is a valid key and still
  // takes 4.
  std::vector<Row> rows = {{"", 52}, {"abc", 52}, {"abcd", 56}, {"hello", 56}, {"12345678", 60}};
  {
    std::unique_ptr<PKV> store = Open();
    for (const Row& row : rows) store->SetBool(row.key, true);
  }
  std::string keys = Keys();
  uint32_t p = 128;
  for (const Row& row : rows) {
    EXPECT_EQ(ReadU32(keys, p), row.n) << "key '" << row.key << "'";
    // The name's length is the real one, without the zero and the padding.
    EXPECT_EQ(ReadU32(keys, p + 48), row.key.size());
    p += 4 + ReadU32(keys, p);
  }
  // The walk must end exactly at the used size, which shows that the records lie without gaps.
  EXPECT_EQ(ReadU32(keys, kUsedSize), p);
}

// An overwrite never writes over the value it replaces: a second block of
// the same size, and the two then serve in turn; a value that needs another
// block size moves and frees both.
TEST_F(PKV2Test, OverwriteTakesTwoBlocksInTurnThenMoves) {
  std::unique_ptr<PKV> store = Open();
  // 10 characters and a zero are 11 bytes, which go into a 16-byte block.
  store->SetString("s", std::string(10, 'a'), kString32);
  PKVStats first = store->GetStats();
  EXPECT_EQ(first.value_used_size, 128u + 16u);
  // The key has one record throughout, at the start of the key file. Its fields are read again
  // after each set, at 32 for the value offset, 36 for the value size and 40 for the crc.
  uint32_t record = 128;
  std::string keys = Keys();
  EXPECT_EQ(ReadU32(keys, record + 32), 128u);  // value_offset
  EXPECT_EQ(ReadU32(keys, record + 36), 11u);   // value_size

  store->SetString("s", std::string(12, 'b'), kString32);
  keys = Keys();
  EXPECT_EQ(ReadU32(keys, record + 32), 144u) << "a second 16-byte block";
  EXPECT_EQ(ReadU32(keys, record + 36), 13u);
  EXPECT_EQ(store->GetStats().value_used_size, 128u + 32u);
  EXPECT_EQ(store->GetStats().value_free_size, 0u) << "the first block waits for the next";
  EXPECT_EQ(store->GetString("s", ""), std::string(12, 'b'));

  // 15 bytes still fit a 16-byte block, so the waiting block at 128 is used and the file doesn't
  // grow.
  store->SetString("s", std::string(14, 'd'), kString32);
  EXPECT_EQ(ReadU32(Keys(), record + 32), 128u) << "the first block again";
  EXPECT_EQ(store->GetStats().value_used_size, 128u + 32u);
  EXPECT_EQ(store->GetString("s", ""), std::string(14, 'd'));

  // 21 bytes don't fit 16. The new 32-byte block goes to the end at 160, and the blocks at 128 and
  // 144 are released; being neighbours, they become one free range of 32.
  store->SetString("s", std::string(20, 'c'), kString32);
  keys = Keys();
  EXPECT_EQ(ReadU32(keys, record + 32), 160u) << "moved to a 32-byte block";
  EXPECT_EQ(ReadU32(keys, record + 36), 21u);
  PKVStats moved = store->GetStats();
  EXPECT_EQ(moved.value_used_size, 128u + 32u + 32u);
  EXPECT_EQ(moved.value_free_size, 32u) << "both old blocks are free, merged";
  EXPECT_EQ(moved.key_used_size, first.key_used_size) << "no new key record";
  EXPECT_EQ(store->GetString("s", ""), std::string(20, 'c'));
  EXPECT_EQ(ReadU32(keys, record + 40), Crc(std::string(20, 'c') + '\0'));

  // The freed block serves the next small value.
  store->SetInt64("n", 1);
  // The record of "s" takes 4 + 52 = 56 bytes, so the record of "n" starts there. Its 8 bytes come
  // off the free range of 32 and leave 24.
  EXPECT_EQ(ReadU32(Keys(), record + 56 + 32), 128u);
  EXPECT_EQ(store->GetStats().value_free_size, 24u);
  EXPECT_TRUE(listener_.reports.empty());
}

TEST_F(PKV2Test, FailedGrowthKeepsTheOldValue) {
  std::unique_ptr<PKV> store = Open();
  store->SetString("s", "ten bytes!", kString32);
  // No block is large enough for 70001 bytes, so the set fails after the key already has a value.
  store->SetString("s", std::string(70000, 'x'), kString32);
  EXPECT_TRUE(listener_.Has("alloc space failed: -1"));
  // Were the old block freed first, this value would take it.
  store->SetString("t", "0123456789", kString32);
  EXPECT_EQ(store->GetString("s", ""), "ten bytes!");
  EXPECT_EQ(store->GetString("t", ""), "0123456789");
  store.reset();
  // The key record on disk must not have been touched by the failed set either.
  EXPECT_EQ(Open()->GetString("s", ""), "ten bytes!");
}

TEST_F(PKV2Test, TooLongNewStringIsNotStored) {
  std::unique_ptr<PKV> store = Open();
  store->SetString("big", std::string(70000, 'x'), kString32);
  EXPECT_TRUE(listener_.Has("alloc space failed: -1"));
  // For a new key the failure has to leave no trace, not even a key without a value.
  EXPECT_FALSE(store->Contains("big"));
  // 65535 characters and the zero are 65536 bytes, which still get a block. The kString32 argument
  // doesn't limit the length in this format.
  store->SetString("max", std::string(65535, 'y'), kString32);
  EXPECT_EQ(store->GetString("max", "").size(), 65535u);
}

TEST_F(PKV2Test, GetterOfAnotherTypeReportsAndGivesTheDefault) {
  std::unique_ptr<PKV> store = Open();
  // Type 1 in the messages is int32, 2 is int64. A refused read changes nothing, as the last line
  // shows.
  store->SetInt32("i", 5);
  EXPECT_EQ(store->GetInt64("i", 9), 9);
  EXPECT_TRUE(listener_.Has("incompatible type: actual type = 1, expected type = 2"));
  EXPECT_EQ(store->GetString("i", "d"), "d");
  EXPECT_EQ(store->GetInt32("i", 0), 5);
}

// Sets the same key twice with different types. A number may replace another value only if the
// byte size is equal; a string may replace a value of another size. The row tells which type and
// value the key must have afterwards.
struct RetypeRow {
  const char* what;
  std::function<void(PKV&)> set_first;
  std::function<void(PKV&)> set_second;
  int type_after;
  std::function<bool(PKV&)> holds;  // what the key reads as afterwards
  const char* report;               // a report that must have been made
};

class PKV2RetypeTest : public PKV2Test, public ::testing::WithParamInterface<RetypeRow> {};

// Type and bytes have to change together: a new type code over old bytes, or the reverse, would
// read as a wrong value. The checks run again after a reopen, because the live store could be
// right while the file is not.
TEST_P(PKV2RetypeTest, TypeCodeFollowsTheBytes) {
  const RetypeRow& row = GetParam();
  {
    std::unique_ptr<PKV> store = Open();
    row.set_first(*store);
    row.set_second(*store);
    EXPECT_EQ(store->GetType("k"), row.type_after);
    EXPECT_TRUE(row.holds(*store));
    EXPECT_EQ(listener_.Count(row.report), 1u) << row.report;
  }
  std::unique_ptr<PKV> reopened = Open();
  EXPECT_EQ(reopened->GetType("k"), row.type_after);
  EXPECT_TRUE(row.holds(*reopened));
}

// int32 and float both take 4 bytes, double and uint64 both 8, so these are replaced. "abc" with
// its zero is also 4 bytes and can become an int32. int32 to int64 would go from 4 to 8 bytes and
// is refused, so the key keeps 5 and its old type. Replacing a type is still reported, even where
// it succeeds.
INSTANTIATE_TEST_SUITE_P(
    Rows, PKV2RetypeTest,
    ::testing::Values(
        RetypeRow{"int32_to_float", [](PKV& s) { s.SetInt32("k", 5); },
                  [](PKV& s) { s.SetFloat("k", 1.5f); }, kPKVValueTypeFloat,
                  [](PKV& s) { return s.GetFloat("k", 0) == 1.5f && s.GetInt32("k", -1) == -1; },
                  "incompatible type: actual type = 1, expected type = 3"},
        RetypeRow{"double_to_uint64", [](PKV& s) { s.SetDouble("k", 2.5); },
                  [](PKV& s) { s.SetUInt64("k", 77); }, kPKVValueTypeUInt64,
                  [](PKV& s) { return s.GetUInt64("k", 0) == 77; },
                  "incompatible type: actual type = 4, expected type = 6"},
        RetypeRow{"int64_to_short_string", [](PKV& s) { s.SetInt64("k", 1); },
                  [](PKV& s) { s.SetString("k", "abcde", kString32); }, kPKVValueTypeString,
                  [](PKV& s) { return s.GetString("k", "") == "abcde"; },
                  "incompatible type: actual type = 2, expected type = 7"},
        RetypeRow{"bool_to_long_string", [](PKV& s) { s.SetBool("k", true); },
                  [](PKV& s) { s.SetString("k", "a longer text", kString32); }, kPKVValueTypeString,
                  [](PKV& s) { return s.GetString("k", "") == "a longer text"; },
                  "incompatible type: actual type = 0, expected type = 7"},
        RetypeRow{"string_to_int32_same_size", [](PKV& s) { s.SetString("k", "abc", kString32); },
                  [](PKV& s) { s.SetInt32("k", -4); }, kPKVValueTypeInt32,
                  [](PKV& s) { return s.GetInt32("k", 0) == -4; },
                  "incompatible type: actual type = 7, expected type = 1"},
        RetypeRow{"int32_to_int64_refused", [](PKV& s) { s.SetInt32("k", 5); },
                  [](PKV& s) { s.SetInt64("k", 6); }, kPKVValueTypeInt32,
                  [](PKV& s) { return s.GetInt32("k", 0) == 5; },
                  "incompatible size: key = k, type = 2, expected size = 8, actual size = 4, "
                  "value = 6"},
        RetypeRow{"uint64_to_bool_refused", [](PKV& s) { s.SetUInt64("k", 5); },
                  [](PKV& s) { s.SetBool("k", true); }, kPKVValueTypeUInt64,
                  [](PKV& s) { return s.GetUInt64("k", 0) == 5; },
                  "incompatible size: key = k, type = 0, expected size = 1, actual size = 8, "
                  "value = 1"}),
    hbtest::NameFromWhat());

TEST_F(PKV2Test, DamagedValueIsReportedAndRewrittenIntoAFreshBlock) {
  {
    std::unique_ptr<PKV> store = Open();
    store->SetInt32("a", 1);
    store->SetInt32("b", 2);
  }
  // Byte 128 belongs to the value of "a"; "b" has the next block at 132 and must not be affected.
  Patch(PKV::GetValueFilePath(path_), [](std::string& bytes) { bytes[128] ^= 0x40; });
  std::unique_ptr<PKV> store = Open();
  EXPECT_EQ(store->GetInt32("a", -1), -1);
  EXPECT_EQ(listener_.Count("test error: name = a, expected crc = "), 1u);
  EXPECT_EQ(store->GetInt32("b", -1), 2);
  store->SetInt32("a", 3);
  EXPECT_EQ(store->GetInt32("a", -1), 3);
  // The blocks of "a" and "b" end at 136, so the rewritten value lands behind both.
  EXPECT_EQ(ReadU32(Keys(), 128 + 32), 136u) << "a fresh block, the damaged one is kept";
  EXPECT_EQ(store->GetStats().value_free_size, 0u);
  store.reset();
  std::unique_ptr<PKV> reopened = Open();
  EXPECT_EQ(reopened->GetInt32("a", -1), 3);
  EXPECT_EQ(reopened->GetInt32("b", -1), 2);
  EXPECT_EQ(reopened->GetStats().value_free_size, 4u) << "the next open frees the old block";
}

TEST_F(PKV2Test, OverwriteNeverFreesABlockThatRunsPastTheFile) {
  uint32_t block = 0;
  {
    std::unique_ptr<PKV> store = Open();
    // Its block is 128 to 135 and is the last one, so the used size is 136.
    store->SetString("s", "abcd", kString32);  // 5 bytes in an 8-byte block at the end
    block = ReadU32(Keys(), 128 + 32);
  }
  // A record that points 3 bytes into its block: 5 bytes still end at the
  // used size, the 8-byte block it claims would not.
  uint32_t shifted = block + 3;
  // Takes the bytes 131 to 135 as they are, so that the moved record below can carry a matching
  // crc. With a wrong crc the value would count as damaged and the overwrite would take another
  // path.
  std::string stored = Values().substr(shifted, 5);
  Patch(PKV::GetKeyFilePath(path_), [&](std::string& bytes) {
    WriteU32(bytes, 128 + 32, shifted);
    WriteU32(bytes, 128 + 40, Crc(stored));
  });
  std::unique_ptr<PKV> store = Open();
  uint32_t used = store->GetStats().value_used_size;
  uint64_t free_at_open = store->GetStats().value_free_size;  // the bytes before it
  // The 5 bytes end exactly at 136, while an 8-byte block from 131 would reach 139.
  ASSERT_EQ(used, shifted + 5);
  store->SetString("s", "1234567", kString32);
  EXPECT_EQ(store->GetString("s", ""), "1234567");
  EXPECT_GT(store->GetStats().value_used_size, used) << "written to a fresh block";
  EXPECT_EQ(store->GetStats().value_free_size, free_at_open) << "the claimed block stays";
  // Had the claimed block been released, this value could be placed there and overlap others, so
  // "s" is read once more afterwards.
  store->SetString("t", "7654321", kString32);
  EXPECT_EQ(store->GetString("s", ""), "1234567");
  EXPECT_TRUE(listener_.reports.empty());
}

// A damaged record whose extent is known costs its own key only: the load
// reports it, skips it and goes on with the records after it.
TEST_F(PKV2Test, DamagedKeyRecordIsSkippedAndTheLoadGoesOn) {
  {
    std::unique_ptr<PKV> store = Open();
    store->SetInt32("first", 1);
    store->SetInt32("second", 2);
    store->SetInt32("third", 3);
  }
  uint32_t used = ReadU32(Keys(), 0x1c);
  // A record for these names takes 60 bytes, so the second starts at 128 + 60 = 188. The byte
  // changed lies behind its length field, which stays intact and tells the load where the third
  // record begins.
  Patch(PKV::GetKeyFilePath(path_), [](std::string& bytes) { bytes[188 + 8] ^= 0xFF; });
  {
    std::unique_ptr<PKV> store = Open();
    EXPECT_EQ(listener_.Count("verify key failed: size = 56"), 1u);
    EXPECT_EQ(listener_.Count("skipped damaged key record: offset = 188, size = 56"), 1u);
    EXPECT_EQ(store->GetStats().key_used_size, used) << "nothing cut";
    EXPECT_EQ(store->GetInt32("first", 0), 1);
    EXPECT_FALSE(store->Contains("second"));
    EXPECT_EQ(store->GetInt32("third", 0), 3);
    EXPECT_EQ(store->GetStats().value_free_size, 4u) << "the skipped record's block is free";
    // Is added behind the damaged record, which stays in the file, so the next load has to step
    // over that one to find it.
    store->SetInt32("fourth", 4);
  }
  std::unique_ptr<PKV> reopened = Open();
  EXPECT_EQ(reopened->GetInt32("first", 0), 1);
  EXPECT_EQ(reopened->GetInt32("third", 0), 3);
  EXPECT_EQ(reopened->GetInt32("fourth", 0), 4);
  EXPECT_EQ(reopened->GetKeyCount(), 3u);
}

TEST_F(PKV2Test, RecordWhosePatchedFieldsShareBytesIsDamaged) {
  {
    std::unique_ptr<PKV> store = Open();
    store->SetInt32("first", 1);
    store->SetInt32("second", 2);
  }
  // The second record's vtable puts crc on the name's offset field: a crc
  // patch would move the name anywhere.
  Patch(PKV::GetKeyFilePath(path_), [](std::string& bytes) {
    // The vtable entry at 16 gives the place of crc in the record and is set to 20, the value the
    // name's entry has. Both fields would then share the same four bytes.
    bytes[188 + 16] = 20;
    bytes[188 + 17] = 0;
  });
  // The record's length is intact and its offsets stay inside it, so only a check for overlapping
  // fields can refuse it. The key is then absent and can be set anew.
  std::unique_ptr<PKV> store = Open();
  EXPECT_EQ(listener_.Count("verify key failed: size = 56"), 1u);
  EXPECT_EQ(store->GetInt32("first", 0), 1);
  EXPECT_FALSE(store->Contains("second"));
  store->SetInt32("second", 3);
  EXPECT_EQ(store->GetInt32("second", 0), 3);
}

TEST_F(PKV2Test, EveryTypeSurvivesAReopen) {
  {
    std::unique_ptr<PKV> store = Open();
    store->SetBool("bool", true);
    store->SetInt32("int32", -7);
    store->SetInt64("int64", -5000000000LL);
    store->SetFloat("float", 0.25f);
    store->SetDouble("double", -1e300);
    // Larger than an int32 can hold, as the uint64 below is larger than an int64 can hold, so a
    // mix-up of signed and unsigned would show.
    store->SetUInt32("uint32", 4000000000u);
    store->SetUInt64("uint64", 18000000000000000000ull);
    store->SetString("string", "text", kString32);
    store->SetString("empty", "", kString32);
  }
  std::unique_ptr<PKV> store = Open();
  EXPECT_EQ(store->GetKeyCount(), 9u);
  EXPECT_TRUE(store->GetBool("bool", false));
  EXPECT_EQ(store->GetInt32("int32", 0), -7);
  EXPECT_EQ(store->GetInt64("int64", 0), -5000000000LL);
  EXPECT_EQ(store->GetFloat("float", 0), 0.25f);
  EXPECT_EQ(store->GetDouble("double", 0), -1e300);
  EXPECT_EQ(store->GetUInt32("uint32", 0), 4000000000u);
  EXPECT_EQ(store->GetUInt64("uint64", 0), 18000000000000000000ull);
  EXPECT_EQ(store->GetString("string", ""), "text");
  // The default "d" tells a stored empty string from a missing key.
  EXPECT_EQ(store->GetString("empty", "d"), "");
  EXPECT_EQ(store->GetType("bool"), kPKVValueTypeBool);
  EXPECT_EQ(store->GetType("int32"), kPKVValueTypeInt32);
  EXPECT_EQ(store->GetType("int64"), kPKVValueTypeInt64);
  EXPECT_EQ(store->GetType("float"), kPKVValueTypeFloat);
  EXPECT_EQ(store->GetType("double"), kPKVValueTypeDouble);
  EXPECT_EQ(store->GetType("uint32"), kPKVValueTypeUInt32);
  EXPECT_EQ(store->GetType("uint64"), kPKVValueTypeUInt64);
  EXPECT_EQ(store->GetType("string"), kPKVValueTypeString);
  EXPECT_TRUE(listener_.reports.empty());
}

TEST_F(PKV2Test, ManyKeysAndGrowthKeepEveryValue) {
  constexpr int kKeys = 3000;
  {
    std::unique_ptr<PKV> store = Open();
    // Lengths run from 0 to 299, so blocks of many sizes are needed and the file grows on the way.
    for (int i = 0; i < kKeys; ++i) {
      store->SetString("key" + std::to_string(i), std::string(static_cast<size_t>(i % 300), 'v'),
                       kString32);
    }
    // Rewrites every third key with a short text. Keys whose old block has another size move and
    // leave free space behind among live values.
    for (int i = 0; i < kKeys; i += 3)
      store->SetString("key" + std::to_string(i), "short", kString32);
  }
  std::unique_ptr<PKV> store = Open();
  ASSERT_EQ(store->GetKeyCount(), static_cast<uint64_t>(kKeys));
  for (int i = 0; i < kKeys; ++i) {
    std::string expected = i % 3 == 0 ? "short" : std::string(static_cast<size_t>(i % 300), 'v');
    // Checks the untouched keys as well as the rewritten ones, since a block given out twice would
    // damage a neighbour. "?" is never stored, so a missing key can't pass for an empty string.
    ASSERT_EQ(store->GetString("key" + std::to_string(i), "?"), expected) << i;
  }
  // The space released by the moved values must still be known as free after the reopen.
  EXPECT_GT(store->GetStats().value_free_size, 0u);
  EXPECT_TRUE(listener_.reports.empty());
}

}  // namespace
}  // namespace base::pkv
