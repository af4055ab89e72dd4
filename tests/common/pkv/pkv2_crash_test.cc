// A format-2 setter killed with SIGKILL mid-run, 1,000 times: every returned
// set holds and the key in flight holds its previous value or its new one,
// through overwrites of every type, strings that move between blocks and
// released blocks that later values take (pkv_crash_support.h).
#include <gtest/gtest.h>

#include <string>

#include "common/pkv/pkv.h"
#include "tests/common/pkv/pkv_crash_support.h"

namespace base::pkv {
namespace {

using pkvtest::Set;

constexpr uint32_t kKeys = 24;
constexpr int kRounds = 1000;

// Every key in turn; key % 8 picks the type. Strings grow and shrink across
// block sizes so that blocks move, are released and are taken again.
Set SetNumber(uint32_t i) {
  Set set;
  uint32_t key = i % kKeys;
  uint32_t round = i / kKeys;
  set.key = "key" + std::to_string(key);
  set.kind = static_cast<int>(key % 8);
  set.number = static_cast<int64_t>(round) * 2654435761LL + key;
  if (set.kind == 7) {
    set.text = std::string((round * 53 + key * 11) % 700, static_cast<char>('a' + round % 26));
  }
  return set;
}

void Apply(PKV& store, const Set& set) {
  int64_t n = set.number;
  switch (set.kind) {
    case 0:
      store.SetBool(set.key, n % 2 != 0);
      break;
    case 1:
      store.SetInt32(set.key, static_cast<int32_t>(n));
      break;
    case 2:
      store.SetInt64(set.key, -n);
      break;
    case 3:
      store.SetFloat(set.key, static_cast<float>(n % 1000) / 4);
      break;
    case 4:
      store.SetDouble(set.key, static_cast<double>(n) / 8);
      break;
    case 5:
      store.SetUInt32(set.key, static_cast<uint32_t>(n));
      break;
    case 6:
      store.SetUInt64(set.key, static_cast<uint64_t>(n) << 20);
      break;
    default:
      store.SetString(set.key, set.text, kStringAuto);
      break;
  }
}

bool Holds(PKV& store, const Set& set) {
  int64_t n = set.number;
  switch (set.kind) {
    case 0:
      return store.GetBool(set.key, n % 2 == 0) == (n % 2 != 0);
    case 1:
      return store.GetInt32(set.key, ~static_cast<int32_t>(n)) == static_cast<int32_t>(n);
    case 2:
      return store.GetInt64(set.key, n) == -n;
    case 3:
      return store.GetFloat(set.key, -1) == static_cast<float>(n % 1000) / 4;
    case 4:
      return store.GetDouble(set.key, -1) == static_cast<double>(n) / 8;
    case 5:
      return store.GetUInt32(set.key, ~static_cast<uint32_t>(n)) == static_cast<uint32_t>(n);
    case 6:
      return store.GetUInt64(set.key, 1) == static_cast<uint64_t>(n) << 20;
    default:
      return store.GetString(set.key, set.text + "x") == set.text;
  }
}

TEST(CrashTest, KilledFormatTwoSetterKeepsEveryValueAndThePreviousOrNewOneInFlight) {
  pkvtest::CrashHarness harness({2, kKeys, SetNumber, Apply, Holds});
  ASSERT_TRUE(harness.ready());
  harness.KillRounds(kRounds);
}

}  // namespace
}  // namespace base::pkv
