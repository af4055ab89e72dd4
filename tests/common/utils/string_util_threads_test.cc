// test-label: threading
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/utils/codepage.h"
#include "common/utils/string_util.h"

namespace util::stringhelp {
namespace {

// Conversions running at once on several threads must not leak state into
// one another: each thread alternates valid and malformed input.
TEST(TextEncodingThreadsTest, ConcurrentConversionsStayIndependent) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 500; ++i) {
        std::string good = "\xe4\xb8\xad" + std::to_string(t * 1000 + i);
        if (UnicodeToUtf8(StringToWString(good)) != good) ++wrong;
        if (!StringToWString("\xe4\xb8").empty()) ++wrong;
        if (CodePageToUnicode(UnicodeToCodePage(L"\u4e2d", 936), 936) != L"\u4e2d") ++wrong;
        if (!CodePageToUnicode("\xd6", 936).empty()) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace util::stringhelp
