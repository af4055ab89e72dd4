// A format-1 setter killed with SIGKILL mid-run, 1,000 times: every returned
// set holds, and the key in flight holds its previous value or its new one
// (pkv_crash_support.h).
#include <gtest/gtest.h>

#include <string>

#include "common/pkv/pkv.h"
#include "tests/common/pkv/pkv_crash_support.h"

namespace base::pkv {
namespace {

using pkvtest::Set;

constexpr uint32_t kKeys = 16;
// Each round kills the setter at another point of its run.
constexpr int kRounds = 1000;

// The i-th set of the run: every key in turn, values that grow and shrink
// so that in-place writes and fresh records both happen.
Set SetNumber(uint32_t i) {
  static const int64_t kNumbers[] = {5, 300, 70000, -5000000000LL, 1, -129, 40000, 0};
  Set set;
  uint32_t key = i % kKeys;
  set.key = "key" + std::to_string(key);
  set.kind = static_cast<int>(key % 4);  // 0 bool, 1 int64, 2 auto string, 3 fixed string
  uint32_t round = i / kKeys;
  set.number = set.kind == 0 ? (round % 2) : kNumbers[(round * 3 + key) % 8] + key;
  if (set.kind == 2)
    set.text = std::string((round * 37 + key) % 300, static_cast<char>('a' + round % 26));
  if (set.kind == 3) set.text = "v" + std::to_string(round);
  return set;
}

void Apply(PKV& store, const Set& set) {
  switch (set.kind) {
    case 0:
      store.SetBool(set.key, set.number != 0);
      break;
    case 1:
      store.SetInt64(set.key, set.number);
      break;
    case 2:
      store.SetString(set.key, set.text, kStringAuto);
      break;
    default:
      store.SetString(set.key, set.text, kString32);
      break;
  }
}

bool Holds(PKV& store, const Set& set) {
  switch (set.kind) {
    case 0:
      return store.GetBool(set.key, set.number == 0) == (set.number != 0);
    case 1:
      return store.GetInt64(set.key, set.number + 1) == set.number;
    default:
      return store.GetString(set.key, set.text + "x") == set.text;
  }
}

TEST(CrashTest, KilledSetterKeepsEveryValueAndThePreviousOrNewOneInFlight) {
  pkvtest::CrashHarness harness({1, kKeys, SetNumber, Apply, Holds});
  ASSERT_TRUE(harness.ready());
  harness.KillRounds(kRounds);
}

}  // namespace
}  // namespace base::pkv
