// test-label: threading
#include "common/trace/owning_thread_checker.h"

#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

// Joins before returning, so the check has finished when the caller goes on and the referenced
// checker outlives the thread.
void CheckOnNewThread(const OwningThreadChecker& checker) {
  std::thread([&] { checker.Check(); }).join();
}

TEST(OwningThreadCheckerTest, FirstCheckingThreadOwnsUntilDetached) {
  OwningThreadChecker checker;  // made here, owned by the first to check
  CheckOnNewThread(checker);
  checker.Detach();
  checker.Check();
  checker.Check();
  checker.Detach();
  CheckOnNewThread(checker);
}

#ifndef NDEBUG
TEST(OwningThreadCheckerDeathTest, AnotherThreadStopsTheProcess) {
  // This style runs the test binary afresh for the child rather than relying on fork alone, which
  // suits a statement that starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        OwningThreadChecker checker;
        checker.Check();
        CheckOnNewThread(checker);
      },
      "owning thread");
}
#endif

}  // namespace
}  // namespace base
