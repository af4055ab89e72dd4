#ifndef TESTS_COMMON_PKV_PKV_DAMAGE_SUPPORT_H_
#define TESTS_COMMON_PKV_PKV_DAMAGE_SUPPORT_H_

// How much of a store one damaged spot costs: a store of many string keys is
// written once; each trial writes its files back with one byte inverted or
// with a file cut short, opens the store and counts the keys that still read
// their own value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/pkv/pkv.h"
#include "tests/common/pkv/pkv_test_support.h"
#include "tests/support/temp_dir.h"

namespace pkvtest {

constexpr size_t kUsedSizeField = 0x1c;

// Where each key record lies in the key file, in the order they were written.
struct RecordSpan {
  uint32_t begin, end;
};

class DamageCounter {
 public:
  DamageCounter(int version, int keys) : version_(version), count_(keys) {
    {
      std::unique_ptr<base::pkv::PKV> store = Open();
      for (int i = 0; i < count_; ++i) store->SetString(Key(i), Value(i), base::pkv::kStringAuto);
    }
    keys_ = hbtest::ReadFile(base::pkv::PKV::GetKeyFilePath(path_));
    values_ = hbtest::ReadFile(base::pkv::PKV::GetValueFilePath(path_));
    for (uint32_t p = 128; p < ReadU32(keys_, kUsedSizeField);) {
      uint32_t n = ReadU32(keys_, p);
      records_.push_back({p, p + 4 + n});
      p += 4 + n;
    }
  }

  static std::string Key(int i) { return "key" + std::to_string(i); }
  static std::string Value(int i) { return "value " + std::to_string(i * 7919); }

  int count() const { return count_; }
  const std::string& keys() const { return keys_; }
  const std::string& values() const { return values_; }
  const std::vector<RecordSpan>& records() const { return records_; }

  int KeptAfterFlip(size_t position) {
    std::string flipped = keys_;
    flipped[position] = static_cast<char>(flipped[position] ^ 0xFF);
    return KeptWith(flipped, values_);
  }

  int KeptAfterCut(bool key_file, size_t length) {
    return key_file ? KeptWith(keys_.substr(0, length), values_)
                    : KeptWith(keys_, values_.substr(0, length));
  }

 private:
  std::unique_ptr<base::pkv::PKV> Open() {
    return base::pkv::PKV::Create(
        path_, base::pkv::PKVVersionConfig::ClearIncompatibleVersionData(version_));
  }

  int KeptWith(const std::string& keys, const std::string& values) {
    hbtest::WriteFile(base::pkv::PKV::GetKeyFilePath(path_), keys);
    hbtest::WriteFile(base::pkv::PKV::GetValueFilePath(path_), values);
    std::unique_ptr<base::pkv::PKV> store = Open();
    int kept = 0;
    for (int i = 0; i < count_; ++i) kept += store->GetString(Key(i), "") == Value(i) ? 1 : 0;
    return kept;
  }

  int version_;
  int count_;
  hbtest::TempDir dir_;
  std::string path_ = dir_.File("store");
  RecordingListener listener_;  // keeps the reports out of the way
  std::string keys_;
  std::string values_;
  std::vector<RecordSpan> records_;
};

// Inverts every byte of the key file's used region in turn. Outside the
// 128-byte metadata block (whose damage may reset the store) one byte costs
// at most the key of the record it lies in; the counts are printed and kept
// as test properties for the record.
inline void ExpectOneFlipCostsOneKey(DamageCounter& counter) {
  size_t used = ReadU32(counter.keys(), kUsedSizeField);
  int worst = counter.count();
  size_t total = 0;
  size_t positions = 0;
  size_t costly = 0;  // positions that cost more than one key
  for (size_t position = 128; position < used; ++position) {
    int kept = counter.KeptAfterFlip(position);
    worst = std::min(worst, kept);
    total += static_cast<size_t>(kept);
    ++positions;
    if (kept < counter.count() - 1) {
      ++costly;
      ADD_FAILURE() << "byte " << position << " cost " << counter.count() - kept << " keys";
    }
  }
  std::printf(
      "one flipped byte at each of %zu offsets of %d keys: at least %d kept, %.1f on "
      "average, %zu offsets cost more than one key\n",
      positions, counter.count(), worst, static_cast<double>(total) / positions, costly);
  ::testing::Test::RecordProperty("least_kept", worst);
  ::testing::Test::RecordProperty("offsets_costing_more_than_one_key", static_cast<int>(costly));
}

// Cuts the key file at several lengths: exactly the records that lie wholly
// inside what is left keep their keys. The value file cut in half keeps the
// keys whose values lie wholly inside it (`values_inside`).
inline void ExpectCutKeepsWholeRecords(DamageCounter& counter,
                                       int (*values_inside)(const DamageCounter&, size_t)) {
  size_t file = counter.keys().size();
  size_t used = ReadU32(counter.keys(), kUsedSizeField);
  for (size_t length : {file / 2, used / 2, used * 3 / 4, used - 1}) {
    int whole = 0;
    for (const RecordSpan& record : counter.records()) whole += record.end <= length ? 1 : 0;
    int kept = counter.KeptAfterCut(true, length);
    std::printf("key file cut to %zu of %zu bytes: %d of %d keys kept\n", length, file, kept,
                counter.count());
    EXPECT_EQ(kept, whole) << "key file cut to " << length;
  }
  size_t half = counter.values().size() / 2;
  int kept = counter.KeptAfterCut(false, half);
  std::printf("value file cut to %zu bytes: %d of %d keys kept\n", half, kept, counter.count());
  EXPECT_EQ(kept, values_inside(counter, half)) << "value file cut to " << half;
}

}  // namespace pkvtest

#endif  // TESTS_COMMON_PKV_PKV_DAMAGE_SUPPORT_H_
