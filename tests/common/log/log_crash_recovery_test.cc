// Lines collected in the staging file survive a SIGKILL and reach the hour
// file they belong to at the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/log/log.h"
#include "common/log/logger.h"
#include "common/log/logging.h"
#include "common/log/mmap_log_buffer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace base::log {
namespace {

constexpr int kChildLines = 10;
// 14:05:09.042 at UTC+8, so the lines belong to the hour-14 file named below. Adding 60 * 1000
// gives 14:06:09, still that hour; adding 2 * 3600 * 1000 gives 16:05:09, which needs a file
// ending in 16.
const int64_t kChildTime = hbtest::FakeClock::BeijingMsec(2024, 3, 3, 14, 5, 9, 42);
constexpr char kChildHourFile[] = "hbp_2024030314.log";

std::string ChildLine(int i) { return "child line " + std::to_string(i) + " of the run"; }

// Logs the lines in a child process at kChildTime, waits until the worker
// has staged them, then dies without any flush.
void RunChildAndKill(const std::string& dir) {
  // The kill must hit a process of its own: the test process stays alive with a logger it has not
  // started yet, and so plays the restart.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    hbtest::FakeClock clock(kChildTime);
    SetLogPrintf(false);
    SetLogDir(dir.c_str());
    for (int i = 0; i < kChildLines; ++i) HB_LOG(6) << ChildLine(i);
    // Lines still queued in the child's memory would die with it, so the kill has to wait until
    // the worker has handled them all.
    internal::WaitForLogWorker();
    raise(SIGKILL);
    // Reached only if raise() returns; the parent then sees a normal exit and its WIFSIGNALED
    // check fails.
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// Reads the staging file as raw bytes, without the buffer class: bytes 0 and 1 are skipped, 2 to 5
// hold the text length with the lowest byte first, and the text starts at 6. A missing or too
// short header counts as no text.
std::string StagedText(const std::string& dir) {
  std::string bytes = hbtest::ReadFile(dir + "/hbp" + kStagingFileSuffix);
  if (bytes.size() < 6) return {};
  // Each char goes through uint8_t first, since a signed char such as 0xfa would otherwise spread
  // its sign bit over the higher bytes. Bytes 2f 01 00 00 give 47 + 256 = 303.
  uint32_t length = static_cast<uint8_t>(bytes[2]) | static_cast<uint8_t>(bytes[3]) << 8 |
                    static_cast<uint8_t>(bytes[4]) << 16 |
                    static_cast<uint32_t>(static_cast<uint8_t>(bytes[5])) << 24;
  return bytes.substr(6, length);
}

size_t Find(const std::string& text, const std::string& what) { return text.find(what); }

class LogCrashRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunChildAndKill(dir_.path());
    std::string staged = StagedText(dir_.path());
    for (int i = 0; i < kChildLines; ++i) {
      ASSERT_NE(Find(staged, ChildLine(i)), std::string::npos) << "line " << i << " not staged";
    }
    // Nothing reached the hour file before the kill.
    ASSERT_EQ(Find(hbtest::ReadFile(dir_.File(kChildHourFile)), ChildLine(0)), std::string::npos);
  }
  hbtest::TempDir dir_;
};

TEST_F(LogCrashRecoveryTest, SameHourRestartWritesStagedLinesFirst) {
  hbtest::FakeClock clock(kChildTime + 60 * 1000);
  SetLogPrintf(false);
  SetLogDir(dir_.path().c_str());
  HB_LOG(6) << "parent line";
  // Shutting down writes out what is still collected, so the hour file can be read in full
  // afterwards.
  UnitializeLogger();
  std::string hour = hbtest::ReadFile(dir_.File(kChildHourFile));
  size_t last_child = Find(hour, ChildLine(kChildLines - 1));
  // npos is the largest size_t, so a missing text would pass as the right side of the EXPECT_LT
  // checks below; both are therefore asserted first.
  ASSERT_NE(last_child, std::string::npos) << hour;
  ASSERT_NE(Find(hour, "parent line"), std::string::npos);
  EXPECT_LT(Find(hour, ChildLine(0)), last_child);
  EXPECT_LT(last_child, Find(hour, "parent line"));
  EXPECT_EQ(StagedText(dir_.path()), "");
}

TEST_F(LogCrashRecoveryTest, LaterRestartAppendsToTheOlderHourFileAtOnce) {
  hbtest::FakeClock clock(kChildTime + 2 * 3600 * 1000);
  SetLogPrintf(false);
  SetLogDir(dir_.path().c_str());
  // Nothing has been logged here yet: starting the logger must be enough to move the old lines.
  ASSERT_TRUE(internal::WaitForLogWorker());
  std::string older = hbtest::ReadFile(dir_.File(kChildHourFile));
  for (int i = 0; i < kChildLines; ++i) EXPECT_NE(Find(older, ChildLine(i)), std::string::npos);
  // The buffer was emptied; only lines logged since (the mapping's own) remain.
  EXPECT_EQ(Find(StagedText(dir_.path()), ChildLine(0)), std::string::npos);
  HB_LOG(6) << "parent line";
  UnitializeLogger();
  std::string current = hbtest::ReadFile(dir_.File("hbp_2024030316.log"));
  EXPECT_NE(Find(current, "parent line"), std::string::npos);
  EXPECT_EQ(Find(current, ChildLine(0)), std::string::npos);
}

TEST_F(LogCrashRecoveryTest, MissingOlderFileSendsLinesToTheCurrentFile) {
  std::filesystem::remove(dir_.File(kChildHourFile));
  hbtest::FakeClock clock(kChildTime + 2 * 3600 * 1000);
  SetLogPrintf(false);
  SetLogDir(dir_.path().c_str());
  HB_LOG(6) << "parent line";
  UnitializeLogger();
  std::string current = hbtest::ReadFile(dir_.File("hbp_2024030316.log"));
  ASSERT_NE(Find(current, ChildLine(0)), std::string::npos) << current;
  EXPECT_LT(Find(current, ChildLine(kChildLines - 1)), Find(current, "parent line"));
  // The recovered lines must not bring the removed file back.
  EXPECT_FALSE(std::filesystem::exists(dir_.File(kChildHourFile)));
}

}  // namespace
}  // namespace base::log
