// Feeds arbitrary bytes to JsonValue::ParseFromJson. The first byte picks the
// decoding flags; every parsed document is dumped, walked and parsed again,
// and the second dump must equal the first.

#include <jansson.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/json/json_value.h"

namespace {

// Reads every reachable value the way a host would.
void Walk(const base::json::JsonValue& value, int depth) {
  if (depth > 64) return;
  (void)value.type();
  (void)value.AsInteger();
  (void)value.AsReal();
  (void)value.AsString();
  for (uint64_t i = 0; i < value.Size(); ++i) Walk(value[i], depth + 1);
  for (const auto& entry : value) {
    (void)value[entry.first()];
    Walk(entry.second(), depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t flag_choices[] = {0,
                                 JSON_DECODE_ANY,
                                 JSON_DISABLE_EOF_CHECK,
                                 JSON_DECODE_INT_AS_REAL | JSON_DECODE_ANY,
                                 JSON_ALLOW_NUL | JSON_DECODE_ANY,
                                 JSON_REJECT_DUPLICATES};
  size_t flags = flag_choices[data[0] % (sizeof(flag_choices) / sizeof(flag_choices[0]))];
  const char* text = reinterpret_cast<const char*>(data + 1);

  base::json::JsonValue value;
  if (value.ParseFromJson(text, size - 1, flags) != base::json::JsonValue::kParsed) {
    if (!value.ToStyledString().empty()) std::abort();  // a failed parse leaves it empty
    return 0;
  }
  Walk(value, 0);
  std::string dumped = value.ToStyledString();
  base::json::JsonValue again;
  if (again.ParseFromJson(dumped.data(), dumped.size(), JSON_DECODE_ANY | JSON_ALLOW_NUL) !=
          base::json::JsonValue::kParsed ||
      again.ToStyledString() != dumped) {
    std::abort();
  }
  base::json::JsonValue copy = value;
  copy.AddaJsonObject(again);
  copy.SetJsonObject("k", again);
  return 0;
}
