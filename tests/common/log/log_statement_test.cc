/*
 * Checks what a log statement produces before it becomes a line in a file. LogCapture collects the
 * entries, and the tests compare their message, level and level name with the values inserted. The
 * helpers that shorten source paths, pad numbers and name the enclosing function are called
 * directly, with no logger involved. Level changes take effect on the worker thread, so a test
 * that sets one has to wait for the worker before it relies on it.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <string>
#include <thread>

#include "common/log/logger.h"
#include "common/log/logging.h"
#include "tests/support/log_capture.h"

namespace base::log {
namespace {

struct Probe {
  static std::string Name() { return HB_FUNCTION_NAME; }
  // Called with an int, yet the expected name shows neither the template argument nor the
  // parameter list.
  template <typename T>
  std::string Templated(T) const {
    return HB_FUNCTION_NAME;
  }
  std::string FromLambda() {
    return [] { return std::string(HB_FUNCTION_NAME); }();
  }
};

TEST(FunctionNameTest, IsQualifiedWithoutSignature) {
  EXPECT_EQ(Probe::Name(), "base::log::{anonymous}::Probe::Name");
  EXPECT_EQ(Probe().Templated(1), "base::log::{anonymous}::Probe::Templated");
  // What follows the last "::" is the compiler's own name for the lambda, so just the start is
  // compared.
  EXPECT_EQ(Probe().FromLambda().rfind("base::log::{anonymous}::Probe::FromLambda::", 0), 0u);
}

TEST(LogStatementTest, FilteredStatementDoesNotEvaluate) {
  hbtest::LogCapture capture;
  SetLogLevel(6);
  // The level changes on the worker, in order with the entries before it.
  ASSERT_TRUE(internal::WaitForLogWorker());
  int evaluated = 0;
  auto touch = [&] { return ++evaluated; };
  // Level 7 is above the limit of 6, so the whole insertion chain must be skipped, side effects
  // included; level 6 equals the limit and still logs.
  HB_LOG(7) << touch();
  EXPECT_EQ(evaluated, 0);
  HB_LOG(6) << touch();
  EXPECT_EQ(evaluated, 1);
}

TEST(LogStatementTest, PointersAndNullTexts) {
  hbtest::LogCapture capture;
  const char* null_text = nullptr;
  int* null_pointer = nullptr;
  int value = 0;
  // Inserting a null const char* into a standard stream is undefined behaviour, so the statement
  // has to turn it into text itself.
  HB_LOG(3) << "a=" << null_text << " b=" << null_pointer << " c=" << &value << " d=" << 42;
  auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  const std::string& m = entries[0].message;
  // The address differs from run to run, so only the text around it is checked.
  EXPECT_EQ(m.rfind("a=nullptr b=nullptr c=0x", 0), 0u) << m;
  EXPECT_EQ(m.substr(m.size() - 5), " d=42");
  EXPECT_EQ(entries[0].level, 3);
  EXPECT_EQ(entries[0].level_name, "error");
}

// Statements on one thread share a reused stream: each must still start as a
// new std::ostringstream would, and one logged from inside another's
// insertions must not disturb it.
TEST(LogStatementTest, EachStatementStartsWithAFreshStream) {
  hbtest::LogCapture capture;
  // Gives "****ff", "1.50" and "true". Only the width resets by itself; hex, the fill, the
  // precision, fixed and boolalpha would leak into the next statement, turning its " 255" into
  // "**ff".
  HB_LOG(3) << std::hex << std::setfill('*') << std::setw(6) << 255 << std::setprecision(2)
            << std::fixed << 1.5 << std::boolalpha << true;
  HB_LOG(3) << std::setw(4) << 255 << " " << 1.25 << " " << true;
  auto inner = [] {
    HB_LOG(4) << "inner " << 7;
    return 8;
  };
  // inner() logs while this statement is half built, so its entry is captured first. Hex must
  // survive it: 10 prints as a and 11 as b.
  HB_LOG(3) << std::hex << "outer " << 10 << " " << inner() << " " << 11;
  std::string big(10000, 'x');
  HB_LOG(3) << big;
  HB_LOG(3) << "after " << 12;
  std::thread([] { HB_LOG(3) << "thread " << 13; }).join();
  auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[0].message, "****ff1.50true");
  EXPECT_EQ(entries[1].message, " 255 1.25 1");
  EXPECT_EQ(entries[2].message, "inner 7");
  EXPECT_EQ(entries[3].message, "outer a 8 b");
  EXPECT_EQ(entries[4].message, big);
  EXPECT_EQ(entries[5].message, "after 12");
  EXPECT_EQ(entries[6].message, "thread 13");
}

// The result is 30 characters wide in each case. A backslash ends a directory just as a slash
// does, and shortening keeps 3 + 3 + 24 = 30 characters, so the line number survives.
TEST(LogSrcPathTest, PadsAndShortens) {
  struct Case {
    const char* path;
    int line;
    std::string expected;
  } cases[] = {
      // 17 characters with the colon, then 13 spaces.
      {"/x/abcdefghijkl.c", 12, "abcdefghijkl.c:12" + std::string(13, ' ')},
      {"no_separator.cc", 5, "no_separator.cc:5" + std::string(13, ' ')},
      // Exactly 30 stays as it is.
      {"/x/abcdefghijklmnopqrstuvw.cc", 123, "abcdefghijklmnopqrstuvw.cc:123"},
      // 34 characters: first 3, "...", last 24.
      {"C:\\src\\name_of_a_rather_long_file.cc", 1234, "nam...rather_long_file.cc:1234"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GenerateLogSrcPath(c.path, c.line), c.expected) << c.path;
  }
}

// The width is a minimum: shorter input gets leading zeros, longer input is not cut.
TEST(IntToStringTest, Widths) {
  EXPECT_EQ(base::IntToString(5, 3), "005");
  EXPECT_EQ(base::IntToString(1234, 2), "1234");
  EXPECT_EQ(base::IntToString(5, 0), "5");
  EXPECT_EQ(base::IntToString(uint64_t{7}, 2), "07");
  EXPECT_EQ(base::IntToString("ab", 4), "00ab");
}

}  // namespace
}  // namespace base::log
