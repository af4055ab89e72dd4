#include "core/net/content_range.h"

namespace base::net {

std::optional<uint64_t> ContentRangeStart(std::string_view content_range) {
  constexpr std::string_view kUnit = "bytes ";
  constexpr size_t kMostDigits = 19;  // below 2^64, beyond any file
  if (content_range.substr(0, kUnit.size()) != kUnit) return std::nullopt;
  std::string_view rest = content_range.substr(kUnit.size());
  uint64_t start = 0;
  size_t digits = 0;
  for (; digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9'; ++digits) {
    if (digits == kMostDigits) return std::nullopt;
    start = start * 10 + static_cast<uint64_t>(rest[digits] - '0');
  }
  if (digits == 0 || digits == rest.size() || rest[digits] != '-') return std::nullopt;
  return start;
}

}  // namespace base::net
