/*
 * Tests the format-1 store through the public PKV interface and through the raw bytes of its key
 * file and value file. The fixture gives a test its own directory, a store path and a listener
 * that records reports. A typical test sets values in an inner scope, lets the scope's end close
 * the store, reads or patches the files, and opens the path again to see what the load makes of
 * them. The closing matters, since a second live store on one path comes up with format 0 and
 * holds nothing. Offsets in the tests start from 128, the size of the metadata block before the
 * first record.
 */
#include "common/pkv/pkv1.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/pkv/kv_memory_mapping.h"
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

// The checksum of the record at `offset` of a value file's bytes, by zlib.
uint32_t RecordCrc(const std::string& bytes, size_t offset) {
  // The length field follows the crc and is itself the first thing summed. As n is counted from
  // that field and not from behind it, the sum stops four bytes before the record's end: with n =
  // 36 at offset 128 the record fills bytes 128 to 171 and the sum covers 132 to 167.
  uint32_t n = ReadU32(bytes, offset + 4);
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + offset + 4), n));
}

class PKV1Test : public ::testing::Test {
 protected:
  // Asks for format 1 and empties files of another version, so a test can count on the format it
  // gets. Calling it again on the same path, once the previous store is gone, is how tests make a
  // new load happen.
  std::unique_ptr<PKV> Open() {
    return PKV::Create(path_, PKVVersionConfig::ClearIncompatibleVersionData(1));
  }
  std::string Keys() const { return hbtest::ReadFile(PKV::GetKeyFilePath(path_)); }
  std::string Values() const { return hbtest::ReadFile(PKV::GetValueFilePath(path_)); }
  // Rewrites the whole value file, so call it only while no store is open on the path; the next
  // Open() then loads the patched bytes.
  void PatchValues(const std::function<void(std::string&)>& patch) {
    std::string bytes = Values();
    patch(bytes);
    hbtest::WriteFile(PKV::GetValueFilePath(path_), bytes);
  }

  // Must stay declared before path_, whose initializer calls it; members are initialized in
  // declaration order.
  hbtest::TempDir dir_;
  // Not const, because a test that runs several damaged stores points it at a new directory for
  // each of them.
  std::string path_ = dir_.File("store");
  // Lives as long as the fixture, so it also records what is reported while a store is being
  // created.
  pkvtest::RecordingListener listener_;
};

// One setter call and the bytes it must leave in the value file. The setter has to use the key
// "k", because the test compares the key file with one fixed record of that name.
struct RecordRow {
  const char* what;
  std::function<void(PKV&)> set;
  std::string value_record;  // after the crc
};

class PKV1RecordTest : public PKV1Test, public ::testing::WithParamInterface<RecordRow> {};

// Pins the on-disk bytes, so a change to the encoding fails here even when the store could still
// read back its own output.
TEST_P(PKV1RecordTest, BytesAreExact) {
  {
    // The store is closed before the files are read, so the bytes compared are the ones a later
    // load would find.
    std::unique_ptr<PKV> store = Open();
    GetParam().set(*store);
  }
  std::string values = Values();
  const std::string& record_hex = GetParam().value_record;
  // Each byte is two digits and a space, except that the last has no space: 40 bytes make 119
  // characters, and (119 + 1) / 3 = 40.
  size_t length = (record_hex.size() + 1) / 3;
  // Starts at 132 to leave out the crc at 128, which is checked against zlib on its own.
  EXPECT_EQ(Hex(values.substr(132, length), " "), record_hex);
  EXPECT_EQ(ReadU32(values, 128), RecordCrc(values, 128));
  // Shows that nothing is appended behind the record: for int_1_byte it is 128 + 4 + 40 = 172.
  EXPECT_EQ(ReadU32(values, 0x1c), 128u + 4u + length);  // used_size
  // The same for each row, since the key record holds only the name and the value record's offset,
  // here 128 (80 00 00 00), and not the type or size of the value.
  EXPECT_EQ(Hex(Keys().substr(128, 40), " "),
            "24 00 00 00 10 00 00 00 00 00 0a 00 0c 00 00 00 04 00 08 00 0a 00 00 00 80 00 00 00 "
            "04 00 00 00 01 00 00 00 6b 00 00 00");
  EXPECT_TRUE(listener_.reports.empty());
}

// Where the first string record's data vector begins in a value file.
constexpr size_t kStringData = 128 + 8 + 32;

// The part the int rows have in common. The length before it and the data after it depend on the
// stored width, so each row adds those itself.
constexpr char kIntHead[] =
    "10 00 00 00 00 00 0a 00 0c 00 00 00 07 00 08 00 0a 00 00 00 00 00 00 02 04 00 00 00 ";

// The int rows take one number for each stored width: 5 fits one byte, 300 needs two, 70000 four
// and -5000000000 eight. The leading length does not count itself, so 0x24 = 36 stands before a
// record part of 40 bytes. string_32 reserves 33 data bytes (0x21) for "hi", the 32 of its class
// and a terminating zero.
INSTANTIATE_TEST_SUITE_P(
    Values, PKV1RecordTest,
    ::testing::Values(
        RecordRow{"bool_true", [](PKV& s) { s.SetBool("k", true); },
                  "20 00 00 00 10 00 00 00 00 00 0a 00 08 00 00 00 00 00 04 00 0a 00 00 00 04 00 "
                  "00 00 03 00 00 00 01 68 01 00"},
        RecordRow{"int_1_byte", [](PKV& s) { s.SetInt64("k", 5); },
                  (std::string("24 00 00 00 ") + kIntHead + "03 00 00 00 05 04 01 00")},
        RecordRow{"int_2_bytes", [](PKV& s) { s.SetInt64("k", 300); },
                  (std::string("24 00 00 00 ") + kIntHead + "04 00 00 00 2c 01 05 02")},
        RecordRow{"int_4_bytes", [](PKV& s) { s.SetInt64("k", 70000); },
                  (std::string("28 00 00 00 ") + kIntHead + "06 00 00 00 70 11 01 00 06 04 00 00")},
        RecordRow{"int_8_bytes", [](PKV& s) { s.SetInt64("k", -5000000000LL); },
                  (std::string("2c 00 00 00 ") + kIntHead +
                   "0a 00 00 00 00 0e fa d5 fe ff ff ff 07 08 00 00")},
        RecordRow{"string_32", [](PKV& s) { s.SetString("k", "hi", kString32); },
                  "44 00 00 00 10 00 00 00 00 00 0a 00 0c 00 00 00 07 00 08 00 0a 00 00 00 00 00 "
                  "00 07 04 00 00 00 21 00 00 00 68 69 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                  "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}),
    hbtest::NameFromWhat());

// A missing key is a normal answer and not an error: getters return the caller's default, GetType
// returns -1, and the listener hears nothing.
TEST_F(PKV1Test, AbsentKeyGivesTheDefaultSilently) {
  std::unique_ptr<PKV> store = Open();
  EXPECT_EQ(store->GetFormatVersion(), 1);
  EXPECT_EQ(store->GetInt64("absent", 7), 7);
  EXPECT_EQ(store->GetString("absent", "d"), "d");
  EXPECT_TRUE(store->GetBool("absent", true));
  EXPECT_EQ(store->GetType("absent"), -1);
  EXPECT_TRUE(listener_.reports.empty());
}

TEST_F(PKV1Test, BoolHasNoTypeFieldAndCountsOnce) {
  std::unique_ptr<PKV> store = Open();
  store->SetBool("flag", true);
  EXPECT_EQ(store->GetType("flag"), kPKVValueTypeBool);
  EXPECT_EQ(store->GetKeyCount(), 1u);
  // An overwrite must not count as another key. The default passed to GetBool below is the
  // opposite of the stored value, so a lost value can't pass for a stored one.
  store->SetBool("flag", false);
  EXPECT_EQ(store->GetKeyCount(), 1u);
  EXPECT_FALSE(store->GetBool("flag", true));
  EXPECT_TRUE(store->Contains("flag"));
  EXPECT_EQ(store->GetAllKeys(), std::vector<std::string>{"flag"});
}

TEST_F(PKV1Test, PathIsKeptAndFilesAreNamedAfterIt) {
  std::unique_ptr<PKV> store = Open();
  EXPECT_EQ(store->GetPath(), path_);
  EXPECT_EQ(PKV::GetKeyFilePath(path_), path_ + ".pk");
  EXPECT_EQ(PKV::GetValueFilePath(path_), path_ + ".pv");
  PKVStats stats = store->GetStats();
  // A new store has used nothing but the metadata block, while the key file already takes a whole
  // page.
  EXPECT_EQ(stats.key_used_size, 128u);
  EXPECT_EQ(stats.value_used_size, 128u);
  EXPECT_EQ(stats.key_file_size, StoreFilePageSize());
  EXPECT_EQ(stats.value_free_size, 0u);
}

// An overwrite never writes over the value it replaces: it takes a second
// record of the same class, and the two records then serve in turn.
TEST_F(PKV1Test, AutoStringKeepsItsClassInTwoRecordsTakenInTurn) {
  std::unique_ptr<PKV> store = Open();
  store->SetString("s", std::string(40, 'a'), kStringAuto);
  // Reads the file while the store is still open, so it sees the first record before an overwrite
  // adds a second.
  std::string values = Values();
  // 40 characters and a zero don't fit the 33 bytes of the smallest class, so the next one is
  // taken: 64 + 1 = 65.
  EXPECT_EQ(ReadU32(values, kStringData - 4), 65u);  // data length
  PKVStats one = store->GetStats();
  store->SetString("s", "0123456789", kStringAuto);
  PKVStats two = store->GetStats();
  // The 10 characters alone would fit the 32 class. The used region doubles exactly only if the
  // key keeps the class of its first value.
  EXPECT_EQ(two.value_used_size - 128, 2 * (one.value_used_size - 128)) << "the same class";
  EXPECT_EQ(two.key_used_size, one.key_used_size) << "the key record was repointed";
  store->SetString("s", "abc", kStringAuto);
  EXPECT_EQ(store->GetStats().value_used_size, two.value_used_size) << "the first one again";
  EXPECT_EQ(store->GetString("s", ""), "abc");
  store.reset();
  // After two overwrites the file holds an older record beside the current one, and a load has to
  // follow the key record to the right one.
  EXPECT_EQ(Open()->GetString("s", ""), "abc");
  EXPECT_TRUE(listener_.reports.empty());
}

TEST_F(PKV1Test, TooLongStringIsCutWithTwoReports) {
  std::unique_ptr<PKV> store = Open();
  std::string value(3000, 'z');
  // Marks the last character that is kept, at index 2047, so a cut that is off by one changes the
  // text compared at the end.
  value[2047] = 'e';
  store->SetString("s", value, kStringAuto);
  // Both reports come from one set, in this order: first the limit of the format, then the class
  // that was picked for the value.
  ASSERT_EQ(listener_.reports.size(), 2u);
  EXPECT_EQ(listener_.reports[0].info.message,
            "string size out of pkv1 string length limit 2048: 3000");
  EXPECT_EQ(listener_.reports[1].info.message,
            "string out of max length: string size = kString2048, value length = 3000");
  EXPECT_EQ(store->GetString("s", ""), value.substr(0, 2048));
}

TEST_F(PKV1Test, UnexpectedSizeClassUsesTheLargest) {
  std::unique_ptr<PKV> store = Open();
  // The cast makes a size class that isn't one of the named ones. The set must still store the
  // value and report the number it was given.
  store->SetString("s", "v", static_cast<PKVStringSize>(9));
  EXPECT_TRUE(listener_.Has("unexpected string size: 9"));
  EXPECT_EQ(store->GetString("s", ""), "v");
  // A longer string of the same class still fits in place.
  store->SetString("s", std::string(2000, 'w'), kString2048);
  EXPECT_EQ(store->GetString("s", ""), std::string(2000, 'w'));
}

// A value that no longer fits its record gets a fresh one; the later key
// record wins at the next load.
TEST_F(PKV1Test, GrownValuesGetAFreshRecord) {
  {
    std::unique_ptr<PKV> store = Open();
    store->SetInt64("i", 5);
    // 5 was stored in one byte and 300 needs two, so the first record can't take it.
    store->SetInt64("i", 300);
    EXPECT_EQ(store->GetInt64("i", 0), 300);
    store->SetString("s", "a", kString32);
    store->SetString("s", std::string(50, 'b'), kString64);
    EXPECT_EQ(store->GetString("s", ""), std::string(50, 'b'));
    // Both keys were given a second record by now, yet each counts once.
    EXPECT_EQ(store->GetKeyCount(), 2u);
  }
  std::unique_ptr<PKV> store = Open();
  EXPECT_EQ(store->GetInt64("i", 0), 300);
  EXPECT_EQ(store->GetString("s", ""), std::string(50, 'b'));
  EXPECT_TRUE(listener_.reports.empty());
}

// A narrower int is written at the stored width, so the root stays at the
// end of its buffer and nothing is appended.
TEST_F(PKV1Test, NarrowedIntKeepsItsWidthAndStaysReadable) {
  // Each pair stores a wide number first and then one that needs fewer bytes. -1 in an eight-byte
  // record shows that the sign is carried through the full width.
  struct Row {
    int64_t first, second;
  } rows[] = {{300, 5}, {-5000000000LL, -1}, {70000, 127}, {-5000000000LL, 40000}};
  for (const Row& row : rows) {
    std::string key = "n" + std::to_string(row.first) + "_" + std::to_string(row.second);
    {
      std::unique_ptr<PKV> store = Open();
      // The same path is used for all rows, so sizes are compared as differences from this point
      // and not as absolute numbers.
      uint64_t before = store->GetStats().value_used_size;
      store->SetInt64(key, row.first);
      uint64_t used = store->GetStats().value_used_size;
      store->SetInt64(key, row.second);
      uint64_t two = store->GetStats().value_used_size;
      EXPECT_EQ(two - used, used - before) << key << ": a record of the stored width";
      // By now the key owns two records of equal width, so this third set has to find room in the
      // older one and leave the used size alone.
      store->SetInt64(key, row.second);
      EXPECT_EQ(store->GetStats().value_used_size, two) << key << ": the first one again";
      EXPECT_EQ(store->GetInt64(key, 0), row.second) << key;
    }
    EXPECT_EQ(Open()->GetInt64(key, 0), row.second) << key;
  }
  EXPECT_TRUE(listener_.reports.empty());
}

TEST_F(PKV1Test, UnsupportedTypesAreReportedAndNotStored) {
  // Format 1 stores bool, int64 and string only. The other five types are refused by setter and
  // getter alike, which gives 5 + 5 = 10 reports; "#Type" is literally part of the message.
  std::unique_ptr<PKV> store = Open();
  store->SetInt32("k", 1);
  store->SetUInt32("k", 1);
  store->SetUInt64("k", 1);
  store->SetDouble("k", 1);
  store->SetFloat("k", 1);
  EXPECT_FALSE(store->Contains("k"));
  EXPECT_EQ(store->GetInt32("k", 3), 3);
  EXPECT_EQ(store->GetUInt32("k", 3), 3u);
  EXPECT_EQ(store->GetUInt64("k", 3), 3u);
  EXPECT_EQ(store->GetDouble("k", 3), 3);
  EXPECT_EQ(store->GetFloat("k", 3), 3);
  EXPECT_EQ(listener_.Count("not supported type in pkv1: key = k, type = #Type"), 10u);
}

TEST_F(PKV1Test, WrongTypesAreReported) {
  std::unique_ptr<PKV> store = Open();
  store->SetInt64("i", 9);
  store->SetBool("b", true);
  // In these messages 2 is the int64 type and 0 the bool type. Asking for a string has a message
  // of its own; the number and bool getters name both types.
  EXPECT_EQ(store->GetString("i", "d"), "d");
  EXPECT_EQ(listener_.reports.size(), 1u);
  EXPECT_TRUE(listener_.Has("value is not a string: key = i"));
  EXPECT_EQ(store->GetInt64("b", 4), 4);
  EXPECT_TRUE(listener_.Has("cannot get value with type 2, value's type should be 0"));
  EXPECT_TRUE(store->GetBool("i", true));
  EXPECT_TRUE(listener_.Has("cannot get value with type 0, value's type should be 2"));
  // A set of another type is refused as well, and the int64 stays as it was.
  store->SetBool("i", false);
  EXPECT_TRUE(listener_.Has("try to set a value with type 2 to type 0"));
  EXPECT_EQ(store->GetInt64("i", 0), 9);
}

TEST_F(PKV1Test, ChecksumCoversAllButTheLastFourBytes) {
  {
    std::unique_ptr<PKV> store = Open();
    store->SetString("s", "secret", kString32);
  }
  // Changes the "c" of "secret", well inside the summed bytes.
  PatchValues([](std::string& bytes) { bytes[kStringData + 2] ^= 0x01; });  // inside "secret"
  {
    std::unique_ptr<PKV> store = Open();
    EXPECT_EQ(store->GetString("s", "d"), "d");
    ASSERT_EQ(listener_.reports.size(), 1u);
    // rfind with position 0 tests for a prefix, which leaves the crc values at the end of the
    // message open.
    EXPECT_EQ(
        listener_.reports[0].info.message.rfind("test error: voffset = 128, expected crc = ", 0),
        0u);
    // The next set appends a fresh record that the next load picks.
    store->SetString("s", "again", kString32);
    EXPECT_EQ(store->GetString("s", ""), "again");
  }
  EXPECT_EQ(Open()->GetString("s", ""), "again");
}

TEST_F(PKV1Test, DamagedStringShowsOnlyAShortHexPrefix) {
  {
    std::unique_ptr<PKV> store = Open();
    store->SetString("s", "x", kString32);
  }
  PatchValues([](std::string& bytes) {
    // Fills all 33 data bytes, the terminating zero included, so no end of string is left in the
    // record.
    for (size_t i = 0; i < 33; ++i) bytes[kStringData + i] = 'A';
    // The crc is made to match again; otherwise the checksum would refuse the record before the
    // string check is reached.
    WriteU32(bytes, 128, RecordCrc(bytes, 128));
  });
  std::unique_ptr<PKV> store = Open();
  // The text is limited to the 32 characters of the class, and the report shows only its first 8
  // bytes as 16 hex digits.
  EXPECT_EQ(store->GetString("s", ""), std::string(32, 'A'));
  ASSERT_EQ(listener_.reports.size(), 1u);
  EXPECT_EQ(listener_.reports[0].info.message,
            "invalid string: strlen = 33, data size = 33, str = 4141414141414141");
}

// Records that pass the checksum but not the structure checks give the
// default and a report, never a read outside the record.
TEST_F(PKV1Test, StructurallyBrokenRecordsGiveTheDefault) {
  // Each row damages the record of the int 5, which fills bytes 128 to 171, so the used size is
  // 172. A row fixes the crc only where its change falls under the sum. All zeros need no fix,
  // since the crc of no bytes is 0; the width byte at 132 + 4 + 34 = 170 lies behind the summed
  // bytes 132 to 167.
  struct Row {
    const char* what;
    std::function<void(std::string&)> patch;
    const char* report;
  } rows[] = {
      {"all zero", [](std::string& b) { std::memset(b.data() + 128, 0, 44); },
       "invalid value record: voffset = 128, size = 0"},
      {"length past used size", [](std::string& b) { WriteU32(b, 132, 4000); },
       "invalid buffer: size = 4000, used size = 172"},
      {"root offset",
       [](std::string& b) {
         // 0x7000 is 28672, far outside a record of this size, so following the offset would leave
         // the record.
         WriteU32(b, 136, 0x7000);
         WriteU32(b, 128, RecordCrc(b, 128));
       },
       "invalid value record: voffset = 128, size = 36"},
      {"flexbuffers width", [](std::string& b) { b[132 + 4 + 34] = 0x40; },
       "invalid value record: voffset = 128, size = 36"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    hbtest::TempDir dir;
    // Each row gets its own directory, so damage from one row can't reach the next.
    path_ = dir.File("store");
    {
      std::unique_ptr<PKV> store = Open();
      store->SetInt64("i", 5);
    }
    PatchValues(row.patch);
    // Drops what came before, so that reports[0] below belongs to the damaged store.
    listener_.reports.clear();
    std::unique_ptr<PKV> store = Open();
    EXPECT_EQ(store->GetInt64("i", 77), 77);
    EXPECT_EQ(store->GetType("i"), -1);
    ASSERT_FALSE(listener_.reports.empty());
    EXPECT_EQ(listener_.reports[0].info.message.rfind(row.report, 0), 0u)
        << listener_.reports[0].info.message;
    // A broken record must not block its key: the next set stores a value that reads back.
    store->SetInt64("i", 6);
    EXPECT_EQ(store->GetInt64("i", 0), 6);
  }
}

TEST_F(PKV1Test, UnalignedValueOffsetIsRefused) {
  {
    std::unique_ptr<PKV> store = Open();
    store->SetInt64("i", 5);
  }
  std::string keys = Keys();
  // The first key record starts at 128 and keeps the value offset 24 bytes in. 129 replaces 128,
  // which points one byte into the value record.
  WriteU32(keys, 128 + 24, 129);  // the key record's voffset
  hbtest::WriteFile(PKV::GetKeyFilePath(path_), keys);
  std::unique_ptr<PKV> store = Open();
  EXPECT_EQ(store->GetInt64("i", 8), 8);
  EXPECT_TRUE(listener_.Has("invalid value record: voffset = 129, unaligned"));
  store->SetInt64("i", 6);
  EXPECT_EQ(store->GetInt64("i", 0), 6);
}

TEST_F(PKV1Test, KeysWithZeroBytesAreStoredWhole) {
  // The explicit length 3 keeps the zero and the "b"; a plain C string would end after "a" and
  // become the same key as the one set below.
  std::string key("a\0b", 3);
  {
    std::unique_ptr<PKV> store = Open();
    store->SetInt64(key, 1);
    store->SetInt64("a", 2);
  }
  std::unique_ptr<PKV> store = Open();
  EXPECT_EQ(store->GetInt64(key, 0), 1);
  EXPECT_EQ(store->GetInt64("a", 0), 2);
  EXPECT_EQ(store->GetKeyCount(), 2u);
}

// A damaged key record ends the load; the used region is cut back to it so
// keys set afterwards are where the next load reads them.
TEST_F(PKV1Test, DamagedKeyTailIsCutBack) {
  {
    std::unique_ptr<PKV> store = Open();
    store->SetInt64("a", 1);
    store->SetInt64("b", 2);
  }
  std::string keys = Keys();
  uint32_t used = ReadU32(keys, 0x1c);
  // Both key records take 40 bytes, so used is 208 and the length of "b" is at 168. 0x00FFFFFF is
  // the 16777215 in the report, far more than the file holds.
  WriteU32(keys, used - 40, 0x00FFFFFF);  // "b"'s length field
  hbtest::WriteFile(PKV::GetKeyFilePath(path_), keys);
  {
    std::unique_ptr<PKV> store = Open();
    EXPECT_TRUE(listener_.Has("invalid key: size = 16777215"));
    EXPECT_EQ(store->GetInt64("a", 0), 1);
    EXPECT_FALSE(store->Contains("b"));
    EXPECT_EQ(store->GetStats().key_used_size, used - 40);
    // "c" goes where "b" was cut off. If the used size had not been cut back, it would lie behind
    // the damaged record, where the next load never arrives.
    store->SetInt64("c", 3);
  }
  listener_.reports.clear();
  std::unique_ptr<PKV> store = Open();
  EXPECT_EQ(store->GetInt64("c", 0), 3);
  EXPECT_EQ(store->GetInt64("a", 0), 1);
  EXPECT_TRUE(listener_.reports.empty());
}

TEST_F(PKV1Test, SecondStoreOnTheSamePathHasNoFormat) {
  std::unique_ptr<PKV> first = Open();
  first->SetInt64("i", 1);
  // The path is already taken by the first store, so this one is an empty shell: it knows its
  // path, getters return defaults, and sets are dropped without reaching the first store.
  std::unique_ptr<PKV> second = Open();
  EXPECT_EQ(second->GetFormatVersion(), 0);
  EXPECT_EQ(second->GetPath(), path_);
  EXPECT_EQ(second->GetInt64("i", 9), 9);
  EXPECT_EQ(second->GetType("i"), -1);
  EXPECT_FALSE(second->Contains("i"));
  EXPECT_EQ(second->GetKeyCount(), 0u);
  EXPECT_TRUE(second->GetAllKeys().empty());
  EXPECT_EQ(second->GetStats().key_file_size, 0u);
  second->SetInt64("i", 2);
  EXPECT_EQ(first->GetInt64("i", 0), 1);
}

TEST_F(PKV1Test, KeepPolicyLeavesAFormat1StoreInFormat1) {
  {
    std::unique_ptr<PKV> store = Open();
    store->SetBool("b", true);
  }
  // Created without naming a version: the existing format-1 files decide, and the value must
  // survive.
  std::unique_ptr<PKV> store =
      PKV::Create(path_, PKVVersionConfig::KeepOldVersionAndUseLatestVersionForNewFile());
  EXPECT_EQ(store->GetFormatVersion(), 1);
  EXPECT_TRUE(store->GetBool("b", false));
}

TEST_F(PKV1Test, ClearPolicyEmptiesAStoreOfAnotherVersion) {
  {
    pkvtest::RecordingFileListener files_listener;
    // Builds version 2 files directly on the mapping layer, with four bytes appended so that there
    // is something to clear. The scope ends before Open() so that the path is free again.
    KVMemoryMappingPair pair(path_, 2, &files_listener);
    pair.key_mapping.Append("abcd", 4);
  }
  std::unique_ptr<PKV> store = Open();
  EXPECT_TRUE(listener_.Has("incompatiable version: expected version 1, actual version 2"));
  // The report is made during Create, yet it already carries the pointer the caller receives.
  EXPECT_EQ(listener_.reports[0].store, store.get());
  EXPECT_EQ(store->GetFormatVersion(), 1);
  EXPECT_EQ(store->GetStats().key_used_size, 128u);
}

TEST_F(PKV1Test, ManyKeysSurviveGrowthAndReopen) {
  {
    std::unique_ptr<PKV> store = Open();
    // 2000 ints and 2000 strings outgrow the first page, so the files have to grow while the store
    // is in use. String lengths run from 0 to 69 and so need more than one size class.
    for (int i = 0; i < 2000; ++i) {
      store->SetInt64("key" + std::to_string(i), i * 1000003LL);
      store->SetString("str" + std::to_string(i), std::string(i % 70, 'q'), kStringAuto);
    }
    EXPECT_GT(store->GetStats().value_file_size, StoreFilePageSize());
  }
  std::unique_ptr<PKV> store = Open();
  EXPECT_EQ(store->GetKeyCount(), 4000u);
  for (int i = 0; i < 2000; ++i) {
    // The defaults -1 and "-" are never stored values, so a lost key can't look like 0 or an empty
    // string.
    ASSERT_EQ(store->GetInt64("key" + std::to_string(i), -1), i * 1000003LL);
    ASSERT_EQ(store->GetString("str" + std::to_string(i), "-"), std::string(i % 70, 'q'));
  }
  EXPECT_TRUE(listener_.reports.empty());
}

}  // namespace
}  // namespace base::pkv
