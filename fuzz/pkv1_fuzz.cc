// Opens a format-1 store whose two files come from the input and runs every
// operation on it, then reopens it: no input may crash, hang or read outside
// the files.
//
// Input: see pkv_fuzz_support.h.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/pkv/pkv.h"
#include "fuzz/pkv_fuzz_support.h"

namespace {

void Exercise(base::pkv::PKV& store) {
  std::vector<std::string> keys = store.GetAllKeys();
  keys.push_back("absent");
  for (const std::string& key : keys) {
    store.GetType(key);
    store.GetString(key, "");
    store.GetInt64(key, 0);
    store.GetBool(key, false);
    store.GetInt32(key, 0);
    store.Contains(key);
  }
  store.GetStats();
  size_t n = 0;
  for (const std::string& key : keys) {
    switch (n++ % 3) {
      case 0:
        store.SetInt64(key, static_cast<int64_t>(n) * 100003);
        break;
      case 1:
        store.SetBool(key, true);
        break;
      default:
        store.SetString(key, std::string(n % 90, 's'), base::pkv::kStringAuto);
        break;
    }
  }
  store.SetString("fresh", "value", base::pkv::kString32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pkvfuzz::RunInput(data, size, 1, Exercise);
  return 0;
}
