#include "common/pkv/key_index.h"

#include <gtest/gtest.h>

#include <string>

namespace base::pkv {
namespace {

std::string Key(int i) { return "key" + std::to_string(i); }

// Growing from empty and from a reserve must find every key with its value,
// keep insertion order, and miss keys that are not there.
TEST(KeyIndexTest, FindsEveryKeyAfterGrowingOrReserving) {
  for (size_t reserved : {size_t{0}, size_t{5000}}) {
    KeyIndex<int> index;
    index.reserve(reserved);
    EXPECT_EQ(index.Find("key0"), nullptr);
    for (int i = 0; i < 5000; ++i) index[Key(i)] = i;
    index[Key(7)] = -7;  // an existing key keeps its place
    index[""] = 42;      // the empty key is a key like any other
    ASSERT_EQ(index.size(), 5001u);
    for (int i = 0; i < 5000; ++i) {
      const int* value = index.Find(Key(i));
      ASSERT_NE(value, nullptr) << i;
      EXPECT_EQ(*value, i == 7 ? -7 : i);
      EXPECT_FALSE(index.Contains("miss" + std::to_string(i)));
    }
    EXPECT_EQ(*index.Find(""), 42);
    EXPECT_EQ(index.entries()[7].key, "key7");
    EXPECT_EQ(index.entries().back().key, "");
  }
}

}  // namespace
}  // namespace base::pkv
