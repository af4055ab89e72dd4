// Flips every byte of a small store's key file and value file in turn and
// runs every operation on the result. Run under AddressSanitizer (the dev
// preset), any read outside a record fails the test.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/pkv/pkv.h"
#include "tests/common/pkv/pkv_damage_support.h"
#include "tests/common/pkv/pkv_test_support.h"
#include "tests/support/temp_dir.h"

namespace base::pkv {
namespace {

using pkvtest::ReadU32;

struct Entry {
  std::string key;
  int type;
  int64_t number;
  std::string text;
};

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
      {"flag", kPKVValueTypeBool, 1, ""},
      {"count", kPKVValueTypeInt64, 300, ""},
      {"name", kPKVValueTypeString, 0, "hello"},
      {"big", kPKVValueTypeInt64, -5000000000LL, ""},
  };
  return entries;
}

constexpr int64_t kAbsent = 0x5eed;
constexpr char kAbsentText[] = "<absent>";

// What a key reads as: its value, or nothing when it is absent or gave the
// default.
std::optional<std::string> Observe(PKV& store, const Entry& entry) {
  switch (entry.type) {
    case kPKVValueTypeBool: {
      bool a = store.GetBool(entry.key, false);
      bool b = store.GetBool(entry.key, true);
      if (a != b) return std::nullopt;
      return std::string(a ? "1" : "0");
    }
    case kPKVValueTypeInt64: {
      int64_t value = store.GetInt64(entry.key, kAbsent);
      if (value == kAbsent) return std::nullopt;
      return std::to_string(value);
    }
    default: {
      std::string value = store.GetString(entry.key, kAbsentText);
      if (value == kAbsentText) return std::nullopt;
      return value;
    }
  }
}

std::string Expected(const Entry& entry) {
  return entry.type == kPKVValueTypeString ? entry.text : std::to_string(entry.number);
}

void SetEverything(PKV& store) {
  store.SetBool("flag", false);
  store.SetInt64("count", 70000);
  store.SetString("name", "a longer value than before", kStringAuto);
  store.SetInt64("big", 7);
  store.SetInt64("fresh", 42);
  store.SetInt32("count", 1);
  store.SetUInt32("count", 1);
  store.SetUInt64("count", 1);
  store.SetDouble("count", 1);
  store.SetFloat("count", 1);
}

void ExpectEverythingSet(PKV& store, const std::string& where) {
  EXPECT_FALSE(store.GetBool("flag", true)) << where;
  EXPECT_EQ(store.GetInt64("count", 0), 70000) << where;
  EXPECT_EQ(store.GetString("name", ""), "a longer value than before") << where;
  EXPECT_EQ(store.GetInt64("big", 0), 7) << where;
  EXPECT_EQ(store.GetInt64("fresh", 0), 42) << where;
}

struct Record {
  uint32_t begin, end;  // [begin, end) in its file
};

class CorruptionSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::unique_ptr<PKV> store = Open();
      store->SetBool("flag", true);
      store->SetInt64("count", 300);
      store->SetString("name", "hello", kString32);
      store->SetInt64("big", -5000000000LL);
    }
    keys_ = hbtest::ReadFile(PKV::GetKeyFilePath(path_));
    values_ = hbtest::ReadFile(PKV::GetValueFilePath(path_));
    // Records in the order they were appended.
    for (uint32_t p = 128; p < ReadU32(keys_, 0x1c);) {
      uint32_t n = ReadU32(keys_, p);
      key_records_.push_back({p, p + 4 + n});
      p += 4 + n;
    }
    for (uint32_t p = 128; p < ReadU32(values_, 0x1c);) {
      uint32_t n = ReadU32(values_, p + 4);
      value_records_.push_back({p, p + 8 + n});
      p += 8 + n;
    }
    ASSERT_EQ(key_records_.size(), Entries().size());
    ASSERT_EQ(value_records_.size(), Entries().size());
  }

  std::unique_ptr<PKV> Open() {
    return PKV::Create(path_, PKVVersionConfig::ClearIncompatibleVersionData(1));
  }

  // Opens the flipped pair, runs everything, checks what each key reads as,
  // then sets every key and checks the sets survive a reopen.
  void Check(bool in_key_file, size_t position) {
    std::string where =
        std::string(in_key_file ? "key" : "value") + " file byte " + std::to_string(position);
    std::unique_ptr<PKV> store = Open();
    pkvtest::RunEveryOperation(*store, {"flag", "count", "name", "big", "nothing"});
    const std::vector<Record>& records = in_key_file ? key_records_ : value_records_;
    int hit = -1;
    for (size_t i = 0; i < records.size(); ++i) {
      if (position >= records[i].begin && position < records[i].end) hit = static_cast<int>(i);
    }
    bool metadata = position < 128;
    for (size_t i = 0; i < Entries().size(); ++i) {
      const Entry& entry = Entries()[i];
      std::optional<std::string> seen = Observe(*store, entry);
      bool exact_required = false;
      if (metadata) {
        exact_required = false;  // a reset block empties the store
      } else if (hit < 0) {
        exact_required = true;  // outside every record
      } else if (in_key_file) {
        exact_required = static_cast<int>(i) != hit;  // the load skips the damaged record
      } else {
        exact_required = static_cast<int>(i) != hit;  // only its own key
        // The last four bytes of a value record are outside its checksum.
        if (!exact_required && position >= records[hit].end - 4) continue;
      }
      if (exact_required) {
        EXPECT_EQ(seen, Expected(entry)) << where << ": " << entry.key;
      } else if (seen.has_value()) {
        EXPECT_EQ(*seen, Expected(entry)) << where << ": " << entry.key;
      }
    }
    SetEverything(*store);
    store.reset();
    std::unique_ptr<PKV> reopened = Open();
    ExpectEverythingSet(*reopened, where);
  }

  void Sweep(bool in_key_file, uint8_t mask) {
    pkvtest::SweepFlips(path_, in_key_file, keys_, values_, SIZE_MAX, mask,
                        [&](size_t position) { Check(in_key_file, position); });
  }

  hbtest::TempDir dir_;
  std::string path_ = dir_.File("store");
  pkvtest::RecordingListener listener_;  // keeps the reports out of the way
  std::string keys_;
  std::string values_;
  std::vector<Record> key_records_;
  std::vector<Record> value_records_;
};

TEST_F(CorruptionSweepTest, EveryByteOfTheKeyFileInverted) { Sweep(true, 0xFF); }
TEST_F(CorruptionSweepTest, EveryByteOfTheKeyFileLowBit) { Sweep(true, 0x01); }
TEST_F(CorruptionSweepTest, EveryByteOfTheValueFileInverted) { Sweep(false, 0xFF); }
TEST_F(CorruptionSweepTest, EveryByteOfTheValueFileLowBit) { Sweep(false, 0x01); }

// Keys whose value record lies wholly in the first `length` bytes: the
// records were appended in key order.
int ValuesInside(const pkvtest::DamageCounter& counter, size_t length) {
  int inside = 0;
  uint32_t p = 128;
  for (int i = 0; i < counter.count(); ++i) {
    uint32_t end = p + 8 + ReadU32(counter.values(), p + 4);
    inside += end <= length ? 1 : 0;
    p = end;
  }
  return inside;
}

TEST(DamageCostTest, OneFlippedByteOfTheKeyFileCostsAtMostItsKey) {
  pkvtest::DamageCounter counter(1, 100);
  pkvtest::ExpectOneFlipCostsOneKey(counter);
}

TEST(DamageCostTest, CutFilesKeepTheRecordsWhollyInside) {
  pkvtest::DamageCounter counter(1, 300);
  pkvtest::ExpectCutKeepsWholeRecords(counter, ValuesInside);
}

}  // namespace
}  // namespace base::pkv
