// Flips every byte of a small format-2 store's key file and value file (the
// used region and a little beyond) in turn, runs every operation on the
// result, then sets every key again and reopens. Under AddressSanitizer (the
// dev preset) any access outside a record fails the test. A damaged key
// record or value costs its own key only; no key ever reads as a value it
// was not given. The damage-cost tests count what one spot costs in a
// larger store.
#include <gtest/gtest.h>

#include <functional>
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

constexpr size_t kUsedSize = 0x1c;
constexpr size_t kBeyondUsed = 16;

struct Entry {
  std::string key;
  std::function<void(PKV&)> set;
  std::function<std::optional<std::string>(PKV&)> observe;  // nullopt: absent or default
  std::string expected;
};

template <typename T, typename Getter>
std::optional<std::string> Seen(Getter get, T a, T b) {
  T first = get(a);
  T second = get(b);
  if (first != second) return std::nullopt;  // the default came back
  return std::to_string(first);
}

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
      {"flag", [](PKV& s) { s.SetBool("flag", true); },
       [](PKV& s) { return Seen<bool>([&](bool d) { return s.GetBool("flag", d); }, false, true); },
       "1"},
      {"count", [](PKV& s) { s.SetInt64("count", 300); },
       [](PKV& s) {
         return Seen<int64_t>([&](int64_t d) { return s.GetInt64("count", d); }, 1, 2);
       },
       "300"},
      {"name", [](PKV& s) { s.SetString("name", "hello", kStringAuto); },
       [](PKV& s) -> std::optional<std::string> {
         std::string value = s.GetString("name", "<absent>");
         if (value == "<absent>") return std::nullopt;
         return value;
       },
       "hello"},
      {"ratio", [](PKV& s) { s.SetDouble("ratio", 0.25); },
       [](PKV& s) { return Seen<double>([&](double d) { return s.GetDouble("ratio", d); }, 1, 2); },
       std::to_string(0.25)},
      {"small", [](PKV& s) { s.SetInt32("small", -7); },
       [](PKV& s) {
         return Seen<int32_t>([&](int32_t d) { return s.GetInt32("small", d); }, 1, 2);
       },
       "-7"},
      {"big", [](PKV& s) { s.SetUInt64("big", 5000000000ull); },
       [](PKV& s) {
         return Seen<uint64_t>([&](uint64_t d) { return s.GetUInt64("big", d); }, 1, 2);
       },
       "5000000000"},
  };
  return entries;
}

void SetEverything(PKV& store) {
  store.SetBool("flag", false);
  store.SetInt64("count", 70000);
  store.SetString("name", "a longer value than before", kStringAuto);
  store.SetDouble("ratio", -8.5);
  store.SetInt32("small", 9);
  store.SetUInt64("big", 1);
  store.SetInt64("fresh", 42);
}

void ExpectEverythingSet(PKV& store, const std::string& where) {
  EXPECT_FALSE(store.GetBool("flag", true)) << where;
  EXPECT_EQ(store.GetInt64("count", 0), 70000) << where;
  EXPECT_EQ(store.GetString("name", ""), "a longer value than before") << where;
  EXPECT_EQ(store.GetDouble("ratio", 0), -8.5) << where;
  EXPECT_EQ(store.GetInt32("small", 0), 9) << where;
  EXPECT_EQ(store.GetUInt64("big", 0), 1u) << where;
  EXPECT_EQ(store.GetInt64("fresh", 0), 42) << where;
}

struct Span {
  uint32_t begin, end;
};

class Format2SweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::unique_ptr<PKV> store = Open();
      for (const Entry& entry : Entries()) entry.set(*store);
    }
    keys_ = hbtest::ReadFile(PKV::GetKeyFilePath(path_));
    values_ = hbtest::ReadFile(PKV::GetValueFilePath(path_));
    for (uint32_t p = 128; p < ReadU32(keys_, kUsedSize);) {
      uint32_t n = ReadU32(keys_, p);
      key_records_.push_back({p, p + 4 + n});
      // The value bytes under the checksum (not the rest of the block).
      uint32_t offset = ReadU32(keys_, p + 32);
      values_covered_.push_back({offset, offset + ReadU32(keys_, p + 36)});
      p += 4 + n;
    }
    ASSERT_EQ(key_records_.size(), Entries().size());
  }

  std::unique_ptr<PKV> Open() {
    return PKV::Create(path_, PKVVersionConfig::ClearIncompatibleVersionData(2));
  }

  void Check(bool in_key_file, size_t position) {
    std::string where =
        std::string(in_key_file ? "key" : "value") + " file byte " + std::to_string(position);
    std::unique_ptr<PKV> store = Open();
    pkvtest::RunEveryOperation(*store,
                               {"flag", "count", "name", "ratio", "small", "big", "nothing"});
    const std::vector<Span>& spans = in_key_file ? key_records_ : values_covered_;
    int hit = -1;
    for (size_t i = 0; i < spans.size(); ++i) {
      if (position >= spans[i].begin && position < spans[i].end) hit = static_cast<int>(i);
    }
    for (size_t i = 0; i < Entries().size(); ++i) {
      const Entry& entry = Entries()[i];
      std::optional<std::string> seen = entry.observe(*store);
      // The load skips a damaged key record; a damaged value costs its key.
      bool exact_required = position >= 128 && (hit < 0 || static_cast<int>(i) != hit);
      if (exact_required) {
        EXPECT_EQ(seen, entry.expected) << where << ": " << entry.key;
      } else if (seen.has_value()) {
        EXPECT_EQ(*seen, entry.expected) << where << ": " << entry.key;
      }
    }
    SetEverything(*store);
    store.reset();
    std::unique_ptr<PKV> reopened = Open();
    ExpectEverythingSet(*reopened, where);
  }

  void Sweep(bool in_key_file, uint8_t mask) {
    const std::string& target = in_key_file ? keys_ : values_;
    pkvtest::SweepFlips(path_, in_key_file, keys_, values_,
                        ReadU32(target, kUsedSize) + kBeyondUsed, mask,
                        [&](size_t position) { Check(in_key_file, position); });
  }

  hbtest::TempDir dir_;
  std::string path_ = dir_.File("store");
  pkvtest::RecordingListener listener_;  // keeps the reports out of the way
  std::string keys_;
  std::string values_;
  std::vector<Span> key_records_;
  std::vector<Span> values_covered_;
};

TEST_F(Format2SweepTest, EveryByteOfTheKeyFileInverted) { Sweep(true, 0xFF); }
TEST_F(Format2SweepTest, EveryByteOfTheKeyFileLowBit) { Sweep(true, 0x01); }
TEST_F(Format2SweepTest, EveryByteOfTheValueFileInverted) { Sweep(false, 0xFF); }
TEST_F(Format2SweepTest, EveryByteOfTheValueFileLowBit) { Sweep(false, 0x01); }

// Keys whose value bytes lie wholly in the first `length` bytes of the value
// file, by their key records.
int ValuesInside(const pkvtest::DamageCounter& counter, size_t length) {
  int inside = 0;
  for (const pkvtest::RecordSpan& record : counter.records()) {
    uint32_t end =
        ReadU32(counter.keys(), record.begin + 32) + ReadU32(counter.keys(), record.begin + 36);
    inside += end <= length ? 1 : 0;
  }
  return inside;
}

TEST(DamageCostTest, OneFlippedByteOfTheKeyFileCostsAtMostItsKey) {
  pkvtest::DamageCounter counter(2, 100);
  pkvtest::ExpectOneFlipCostsOneKey(counter);
}

TEST(DamageCostTest, CutFilesKeepTheRecordsWhollyInside) {
  pkvtest::DamageCounter counter(2, 300);
  pkvtest::ExpectCutKeepsWholeRecords(counter, ValuesInside);
}

}  // namespace
}  // namespace base::pkv
