/*
 * Feeds header texts to ContentRangeStart and expects the first byte back as a number, or nullopt
 * when the unit, the spacing or the digits are off.
 */
#include "core/net/content_range.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace base::net {
namespace {

TEST(ContentRangeTest, OnlyABytesRangeWithAFirstByteHasAStart) {
  const struct {
    std::string text;
    std::optional<uint64_t> start;
  } rows[] = {
      {"bytes 100-199/200", 100},
      {"bytes 0-0/1", 0},
      {"bytes 1048576-2097151/*", 1048576},
      {"bytes 9999999999999999999-", 9999999999999999999ull},  // 19 digits
      {"bytes 18446744073709551616-", std::nullopt},           // 20: would overflow
      {"bytes */200", std::nullopt},
      {"bytes -5/10", std::nullopt},
      {"bytes 100", std::nullopt},
      {"bytes  100-199/200", std::nullopt},
      {"items 1-2/3", std::nullopt},
      {"Bytes 1-2/3", std::nullopt},
      {"", std::nullopt},
  };
  // 9999999999999999999 exceeds the signed 64-bit maximum, 9223372036854775807, so that row passes
  // only with unsigned parsing.
  for (const auto& row : rows) {
    EXPECT_EQ(ContentRangeStart(row.text), row.start) << row.text;
  }
}

}  // namespace
}  // namespace base::net
