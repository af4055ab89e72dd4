// test-label: threading
#include "common/log/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/log/logging.h"
#include "common/utils/time_util.h"
#include "platform/debug_output.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace base::log {
namespace {

// The line as the format of the hour file gives it, built with that format
// itself so the test does not share the logger's padding code.
std::string ExpectedLine(const std::string& time, int level, const std::string& thread_id,
                         const std::string& source, const std::string& function,
                         const std::string& message) {
  // Function and message may have any length, so the buffer grows with them; 256 covers the other
  // columns.
  std::vector<char> buffer(256 + function.size() + message.size());
  // The widths are minimums: a short value is filled with spaces on the right, while a longer one
  // stays whole and pushes the rest of the line along.
  std::snprintf(buffer.data(), buffer.size(), "%-23s|%-8s|%-8s|%-8s|%-30s|%-10s|%s\n", time.c_str(),
                LevelName(level), std::to_string(getpid()).c_str(), thread_id.c_str(),
                source.c_str(), function.c_str(), message.c_str());
  return buffer.data();
}

// The kernel's id of the calling thread. Lines carry the id of the thread that logged, not of the
// worker that formats them, so tests can compare with their own.
std::string ThisThreadId() { return std::to_string(static_cast<long>(syscall(SYS_gettid))); }

// A final newline adds no empty line and empty text gives none, so the size equals the number of
// log lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives each test an empty directory and a clock standing at 14:05:09.042, UTC+8, so that expected
// stamps and file names are fixed. The logger is not started here: some tests set limits, block
// files or log before they call Start().
class LoggerTest : public ::testing::Test {
 protected:
  LoggerTest() : clock_(hbtest::FakeClock::BeijingMsec(2024, 3, 3, 14, 5, 9, 42)) {}

  // The hour file of 3 March 2024 at the given UTC+8 hour.
  std::string HourFile(int hour, const std::string& prefix = "hbp") const {
    char name[64];
    std::snprintf(name, sizeof(name), "%s_20240303%.2d.log", prefix.c_str(), hour);
    return dir_.File(name);
  }

  void Start() {
    // Switched off before the directory is set, so no entry is echoed; tests about the echo call
    // SetLogDir themselves.
    SetLogPrintf(false);
    SetLogDir(dir_.path().c_str());
  }

  // Goes to PrintLog directly, past the HB_LOG macro and its level check, so that a test can
  // choose the file, line and function and can reach the filter behind the macro.
  static void Log(int level, const std::string& message, const char* function = "func",
                  const char* file = "/src/common/abcd.cc", int line = 12) {
    PrintLog(file, line, function, level, message, "hbp");
  }

  hbtest::TempDir dir_;
  hbtest::FakeClock clock_;
};

TEST_F(LoggerTest, LinesMatchTheFormatByteForByte) {
  const std::string function4 = "abcd";
  const std::string function60(60, 'f');
  Start();
  std::string expected;
  for (int level = 1; level <= 7; ++level) {
    // Even levels get a name shorter than the 10-character column, odd ones a name far longer, so
    // both padding and overflow are covered.
    const std::string& function = level % 2 == 0 ? function4 : function60;
    Log(level, "message " + std::to_string(level), function.c_str());
    expected += ExpectedLine("2024/03/03 14:05:09.042", level, ThisThreadId(),
                             "abcd.cc:12" + std::string(20, ' '), function,
                             "message " + std::to_string(level));
  }
  // Lines may still be queued or collected until now; shutting down writes them out, which is why
  // tests read the file after this call.
  UnitializeLogger();
  std::string written = hbtest::ReadFile(HourFile(14));
  EXPECT_EQ(written, expected);
  // Padding checked by position as well as through the format.
  std::vector<std::string> lines = SplitLines(written);
  ASSERT_EQ(lines.size(), 7u);
  // The stamp takes 23 characters, so the first bar is at index 23, and the 8-wide level column
  // with both its bars makes 10.
  EXPECT_EQ(lines[1].substr(23, 10), "|cpe     |");
  // 1 + 10 + 1 + 9 = 21 characters: bar, padded function, bar, "message 2".
  EXPECT_EQ(lines[1].substr(lines[1].size() - 21), "|abcd      |message 2");
  EXPECT_NE(lines[0].find("|" + function60 + "|message 1"), std::string::npos);
  const char* names[] = {"fault", "cpe", "error", "warning", "cp", "info", "debug"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(lines[i].substr(24, 8).rfind(names[i], 0), 0u);
}

TEST_F(LoggerTest, HourFileIsNamedByTheUtc8Hour) {
  // A local zone far from UTC+8 shows up any use of local time: the moment set below is 18:30 on 2
  // March in New York, which would give another day and another hour.
  setenv("TZ", "America/New_York", 1);
  tzset();
  // 23:30 UTC on 2 March is 07:30 on 3 March at UTC+8.
  clock_.SetWallMsec(hbtest::FakeClock::BeijingMsec(2024, 3, 3, 7, 30, 0, 5));
  EXPECT_EQ(GenerateLogTime(), "2024/03/03 07:30:00.005");
  struct tm calendar = util::time::MakeBeijingTime(util::time::GetTimestamp());
  EXPECT_EQ(FormatLogFileName(calendar), "2024030307");
  Start();
  Log(6, "x");
  UnitializeLogger();
  EXPECT_TRUE(std::filesystem::exists(HourFile(7)));
  struct stat st {};
  ASSERT_EQ(stat(HourFile(7).c_str(), &st), 0);
  // Readable and writable by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoggerTest, EntriesAboveTheLevelAreSkippedUnformatted) {
  Start();
  SetLogLevel(3);
  // Levels run from 1 to 7; 0 and 8 fall just outside and must leave the 3 in place.
  SetLogLevel(0);
  SetLogLevel(8);
  ASSERT_TRUE(internal::WaitForLogWorker());
  EXPECT_EQ(GetLogLevel(), 3);
  int evaluated = 0;
  auto touch = [&] { return ++evaluated; };
  HB_LOG(4) << "skipped " << touch();
  HB_LOG(3) << "kept " << touch();
  // Only the level 3 statement ran its insertions, which is also why the kept line ends in 1.
  EXPECT_EQ(evaluated, 1);
  // Skips the macro's check, so this entry has to be dropped further down.
  Log(4, "dropped");
  UnitializeLogger();
  std::string written = hbtest::ReadFile(HourFile(14));
  EXPECT_NE(written.find("kept 1"), std::string::npos);
  EXPECT_EQ(written.find("skipped"), std::string::npos);
  EXPECT_EQ(written.find("dropped"), std::string::npos);
  EXPECT_EQ(SplitLines(written).size(), 1u);
}

TEST_F(LoggerTest, ProcessInterceptorOutTextIsWrittenVerbatim) {
  Start();
  // Text put in out replaces the whole formatted line, with no columns and no newline added.
  // Returning false keeps the entry.
  AddLogProcessInterceptorFunction([](const LogInfo& info, std::string& out) {
    if (info.message == "replace") out = "abc";
    return false;
  });
  Log(6, "replace");
  UnitializeLogger();
  EXPECT_EQ(hbtest::ReadFile(HourFile(14)), "abc");
}

TEST_F(LoggerTest, InterceptorsDropEntriesInOrder) {
  std::atomic<int> process_calls{0};
  std::atomic<int> second_pre_calls{0};
  Start();
  // Returning true drops the entry.
  AddLogPreInterceptorFunction([](const LogInfo& info) { return info.message == "pre-drop"; });
  AddLogPreInterceptorFunction([&](const LogInfo&) {
    ++second_pre_calls;
    return false;
  });
  AddLogProcessInterceptorFunction([&](const LogInfo& info, std::string&) {
    ++process_calls;
    return info.message == "process-drop";
  });
  Log(6, "pre-drop");
  Log(6, "process-drop");
  Log(6, "kept");
  UnitializeLogger();
  // The pre-interceptor's drop hides the entry from everything after it.
  EXPECT_EQ(second_pre_calls, 2);
  EXPECT_EQ(process_calls, 2);
  std::vector<std::string> lines = SplitLines(hbtest::ReadFile(HourFile(14)));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("|kept"), std::string::npos);
}

TEST_F(LoggerTest, EntriesBeforeSetLogDirAreDropped) {
  SetLogPrintf(false);
  Log(6, "too early");
  // Makes sure the worker has dealt with the entry while no directory was set.
  ASSERT_TRUE(internal::WaitForLogWorker());
  SetLogDir(dir_.path().c_str());
  Log(6, "in time");
  UnitializeLogger();
  std::string written = hbtest::ReadFile(HourFile(14));
  EXPECT_EQ(written.find("too early"), std::string::npos);
  EXPECT_NE(written.find("in time"), std::string::npos);
}

TEST_F(LoggerTest, SameDirectoryTwiceOpensTheFileOnce) {
  Start();
  // Level 1 is written at once, so the line is already in the file when it is renamed.
  Log(1, "one");
  ASSERT_TRUE(internal::WaitForLogWorker());
  // A reopen would create a new file under the old name; the open one moved.
  std::filesystem::rename(HourFile(14), dir_.File("moved.log"));
  // An open descriptor follows its file through a rename. If the same directory is recognised,
  // "two" lands in moved.log; a reopen would create the old name again.
  SetLogDir(dir_.path().c_str());
  Log(1, "two");
  UnitializeLogger();
  EXPECT_FALSE(std::filesystem::exists(HourFile(14)));
  std::vector<std::string> lines = SplitLines(hbtest::ReadFile(dir_.File("moved.log")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("|two"), std::string::npos);
}

TEST_F(LoggerTest, EmptyDirectoryClosesAndDrops) {
  Start();
  Log(6, "before");
  // An empty directory stops file output. It takes its turn behind "before", which is therefore
  // still written, while "after" finds nowhere to go.
  SetLogDir("");
  Log(6, "after");
  ASSERT_TRUE(internal::WaitForLogWorker());
  EXPECT_EQ(GetLogDir(), "");
  // Closing wrote out the collected line.
  std::string written = hbtest::ReadFile(HourFile(14));
  EXPECT_NE(written.find("before"), std::string::npos);
  EXPECT_EQ(written.find("after"), std::string::npos);
}

TEST_F(LoggerTest, UninitializeWritesEverythingLoggedBeforeIt) {
  Start();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) HB_LOG_INFO << "t" << t << " n" << i;
    });
  }
  for (std::thread& thread : threads) thread.join();
  UnitializeLogger();
  std::vector<std::string> lines = SplitLines(hbtest::ReadFile(HourFile(14)));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kPerThread));
  // Each thread's entries keep their order.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    // The message is the last column, so the last "|t" starts it. For "t2 n17", stoi stops at the
    // space and gives 2, and the text after " n" gives 17.
    size_t at = line.rfind("|t");
    ASSERT_NE(at, std::string::npos) << line;
    int t = std::stoi(line.substr(at + 2));
    int n = std::stoi(line.substr(line.rfind(" n") + 2));
    // Threads may interleave freely, but the numbers of one thread must come as 0, 1, 2 and so on;
    // the counter moves on with each line.
    EXPECT_EQ(n, next[t]++) << line;
  }
}

TEST_F(LoggerTest, NothingIsWrittenOrEchoedAfterUninitialize) {
  std::mutex mutex;
  std::vector<std::string> echoed;
  ::platform::SetDebugOutputSink([&](const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    echoed.push_back(text);
  });
  // Not Start(), which would switch the echo off.
  SetLogDir(dir_.path().c_str());
  Log(6, "before", "func", "/src/x/echo.cc", 77);
  UnitializeLogger();
  // A second shutdown must do nothing.
  UnitializeLogger();
  Log(6, "after");
  // A directory set after shutdown must not start the logger again; the wait below answers false
  // because no worker is left to wait for.
  SetLogDir(dir_.File("elsewhere").c_str());
  EXPECT_FALSE(internal::WaitForLogWorker());
  ::platform::SetDebugOutputSink(nullptr);
  std::string written = hbtest::ReadFile(HourFile(14));
  ASSERT_EQ(echoed.size(), 1u);
  // The echo puts the full path and line number in front of the same text the file gets, newline
  // included. The path is not shortened here.
  EXPECT_EQ(echoed[0], "/src/x/echo.cc(77): " + written);
  EXPECT_EQ(written.find("after"), std::string::npos);
}

TEST_F(LoggerTest, UninitializeFromAProcessInterceptorIsRefused) {
  Start();
  AddLogProcessInterceptorFunction([](const LogInfo& info, std::string&) {
    // Process interceptors run on the worker, so a shutdown from here would have to wait for the
    // thread it runs on. The call must return without stopping anything, and later entries must
    // still be written.
    if (info.message == "stop from inside") UnitializeLogger();
    return false;
  });
  Log(6, "stop from inside");
  Log(6, "still running");
  ASSERT_TRUE(internal::WaitForLogWorker());
  UnitializeLogger();
  std::string written = hbtest::ReadFile(HourFile(14));
  EXPECT_NE(written.find("still running"), std::string::npos);
}

TEST_F(LoggerTest, EchoCanBeSwitchedOff) {
  std::atomic<int> echoed{0};
  ::platform::SetDebugOutputSink([&](const std::string&) { ++echoed; });
  SetLogDir(dir_.path().c_str());
  Log(6, "echoed");
  // The switch applies in order with the entries: the first is echoed, the second is not, and both
  // reach the file.
  SetLogPrintf(false);
  Log(6, "silent");
  UnitializeLogger();
  ::platform::SetDebugOutputSink(nullptr);
  EXPECT_EQ(echoed, 1);
  EXPECT_EQ(SplitLines(hbtest::ReadFile(HourFile(14))).size(), 2u);
}

// A line logged just before the hour and formatted after it goes to the new
// hour's file and carries the later time.
TEST_F(LoggerTest, EntryFormattedAfterTheHourGoesToTheNextFile) {
  clock_.SetWallMsec(hbtest::FakeClock::BeijingMsec(2024, 3, 3, 14, 59, 59, 900));
  Start();
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Holds the worker inside the first entry. Only "block" may get as far as set_value, because a
  // promise can be set just once; returning true then drops that entry, which leaves the hour-14
  // file empty.
  AddLogProcessInterceptorFunction([&, released](const LogInfo& info, std::string&) {
    if (info.message != "block") return false;
    entered.set_value();
    released.wait();
    return true;
  });
  Log(6, "block");
  // The worker is now known to be held, so "late" stays queued while the clock passes the hour.
  // Moving the clock before the release is what makes the formatting happen at 15:00:00.100.
  entered.get_future().wait();
  Log(6, "late");
  clock_.SetWallMsec(hbtest::FakeClock::BeijingMsec(2024, 3, 3, 15, 0, 0, 100));
  release.set_value();
  UnitializeLogger();
  EXPECT_EQ(hbtest::ReadFile(HourFile(14)), "");
  EXPECT_EQ(hbtest::ReadFile(HourFile(15)),
            ExpectedLine("2024/03/03 15:00:00.100", 6, ThisThreadId(),
                         "abcd.cc:12" + std::string(20, ' '), "func", "late"));
}

// Every reading of the clock moves it on by 1 ms across the hour: each line's
// stamp and its file must still agree.
TEST_F(LoggerTest, StampAndHourFileComeFromOneReading) {
  clock_.SetWallMsec(hbtest::FakeClock::BeijingMsec(2024, 3, 3, 14, 59, 59, 995));
  // Starts 5 ms before the hour, so the ten entries straddle it. If the stamp and the file name
  // came from separate readings, a line stamped 14:59:59.999 could land in the hour-15 file.
  clock_.SetWallStepPerReadMsec(1);
  Start();
  for (int i = 0; i < 10; ++i) Log(6, "n" + std::to_string(i));
  UnitializeLogger();
  size_t total = 0;
  for (int hour : {14, 15}) {
    for (const std::string& line : SplitLines(hbtest::ReadFile(HourFile(hour)))) {
      char prefix[32];
      std::snprintf(prefix, sizeof(prefix), "2024/03/03 %.2d:", hour);
      EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
      ++total;
    }
  }
  EXPECT_EQ(total, 10u);
  // Proves that the clock did cross the hour; otherwise the loop above would have shown nothing.
  EXPECT_FALSE(hbtest::ReadFile(HourFile(15)).empty());
}

// Two ways for opening to fail: the name is taken by a directory, or the file can be opened but
// its lock is held elsewhere.
enum class Blocker { kDirectoryInTheWay, kOtherWriterHoldsTheLock };

class HourFileRetryTest : public LoggerTest, public ::testing::WithParamInterface<Blocker> {
 protected:
  // Makes the hour file impossible to open; answers the descriptor holding
  // the lock, or -1.
  int BlockHourFile(int hour) {
    if (GetParam() == Blocker::kDirectoryInTheWay) {
      std::filesystem::create_directory(HourFile(hour));
      return -1;
    }
    // flock belongs to the open file description, so this lock also shuts out another open() in
    // the same process. It lasts until the descriptor is closed, so the caller has to keep it open
    // for as long as the block is needed.
    int fd = ::open(HourFile(hour).c_str(), O_RDWR | O_CREAT, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }
};

TEST_P(HourFileRetryTest, FailedOpenIsTriedAgainAfterABackOff) {
  int lock_fd = BlockHourFile(14);
  Start();
  Log(6, "lost while blocked");
  ASSERT_TRUE(internal::WaitForLogWorker());
  if (lock_fd >= 0) {
    ::close(lock_fd);
  } else {
    std::filesystem::remove(HourFile(14));
  }
  // The obstacle is gone but the clock has not moved, so no new attempt is made yet and this line
  // is lost too.
  Log(6, "still within the back-off");
  ASSERT_TRUE(internal::WaitForLogWorker());
  clock_.AdvanceMsec(Logger::kOpenRetrySeconds * 1000);
  Log(6, "after the back-off");
  UnitializeLogger();
  std::vector<std::string> lines = SplitLines(hbtest::ReadFile(HourFile(14)));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("after the back-off"), std::string::npos);
}

TEST_P(HourFileRetryTest, FailedOpenIsTriedAgainAtTheNextHour) {
  int lock_fd = BlockHourFile(14);
  // One second before the hour, so the advance of 1000 ms below reaches exactly 15:00:00.
  clock_.SetWallMsec(hbtest::FakeClock::BeijingMsec(2024, 3, 3, 14, 59, 59, 0));
  Start();
  Log(6, "lost");
  ASSERT_TRUE(internal::WaitForLogWorker());
  clock_.AdvanceMsec(1000);
  // Hour 14 is still blocked at this point; the line can only be written if the change of hour
  // leads to a new attempt with the new name.
  Log(6, "next hour");
  UnitializeLogger();
  if (lock_fd >= 0) ::close(lock_fd);
  std::vector<std::string> lines = SplitLines(hbtest::ReadFile(HourFile(15)));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("next hour"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Blockers, HourFileRetryTest,
                         ::testing::Values(Blocker::kDirectoryInTheWay,
                                           Blocker::kOtherWriterHoldsTheLock),
                         [](const ::testing::TestParamInfo<Blocker>& param_info) {
                           // Test names may hold only letters and digits here and must differ from
                           // each other.
                           return param_info.param == Blocker::kDirectoryInTheWay
                                      ? "DirectoryInTheWay"
                                      : "OtherWriterLock";
                         });

// One setup and whether its text must be in the hour file before shutdown; what is checked after
// shutdown is the same for each case.
struct FlushCase {
  const char* what;
  bool staging;  // false: the staging file cannot be mapped
  size_t buffer_limit;
  int level;
  int entries;
  bool written_before_shutdown;
};

TEST_F(LoggerTest, CollectedTextIsWrittenAtFaultsAndAboveTheLimit) {
  // Each line is 214 bytes: 23 + 3 * 8 + 30 + 10 for the columns, 6 bars, 120 of message and a
  // newline. Three make 642, over a limit of 300 but far below the 51,200 that are a third of the
  // staging file, so the limit plays no part while staging works. 500 lines make 107,000 and pass
  // that third.
  const FlushCase cases[] = {
      {"memory: info under the limit stays collected", false, 10240, 6, 3, false},
      {"memory: a fault entry writes at once", false, 10240, 1, 1, true},
      {"memory: a small limit writes when exceeded", false, 300, 6, 3, true},
      {"staging: info under a third of the file stays collected", true, 300, 6, 3, false},
      {"staging: a fault entry writes at once", true, 10240, 1, 1, true},
      {"staging: above a third of the file writes", true, 10240, 6, 500, true},
  };
  for (const FlushCase& c : cases) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A fresh logger per case: the logger is process-wide.
      hbtest::TempDir dir;
      // A directory under the staging file's name keeps it from being mapped, which leaves
      // collecting in memory.
      if (!c.staging) std::filesystem::create_directory(dir.File("hbp.log.mmap3"));
      SetLogPrintf(false);
      SetLogDir(dir.path().c_str());
      SetLogBufferSize(c.buffer_limit);
      for (int i = 0; i < c.entries; ++i) Log(c.level, std::string(120, 'x'));
      internal::WaitForLogWorker();
      // Read after the worker has caught up but before the shutdown, which would write everything
      // anyway.
      bool written = !hbtest::ReadFile(dir.File("hbp_2024030314.log")).empty();
      UnitializeLogger();
      bool all_written = hbtest::ReadFile(dir.File("hbp_2024030314.log")).size() >
                         static_cast<size_t>(c.entries) * 120;
      // Failed expectations in a child do not reach the parent's test run, so the verdict travels
      // as the exit status. _exit also skips the exit handlers inherited from the parent.
      _exit(written == c.written_before_shutdown && all_written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
  }
}

TEST_F(LoggerTest, LinesThatDoNotFitTheStagingFileAreNeverCut) {
  Start();
  // 50,000 bytes stay staged (below a third); 120,000 more do not fit beside them.
  std::string a(50000, 'a'), b(120000, 'b'), huge(200000, 'h');
  Log(6, a);
  Log(6, b);     // does not fit beside a: a is written out first
  Log(6, huge);  // larger than the whole buffer: straight to the file
  Log(6, "tail");
  UnitializeLogger();
  std::string written = hbtest::ReadFile(HourFile(14));
  size_t pa = written.find(a), pb = written.find(b), ph = written.find(huge),
         pt = written.find("|tail");
  ASSERT_NE(pa, std::string::npos);
  ASSERT_NE(pb, std::string::npos);
  ASSERT_NE(ph, std::string::npos);
  ASSERT_NE(pt, std::string::npos);
  // Order matters as much as wholeness: text that bypasses the buffer must not overtake what was
  // collected before it.
  EXPECT_LT(pa, pb);
  EXPECT_LT(pb, ph);
  EXPECT_LT(ph, pt);
}

TEST_F(LoggerTest, WithoutAStagingFileTheMemoryLimitApplies) {
  // A directory where the staging file would be: lines are collected in memory.
  ASSERT_EQ(mkdir(dir_.File("hbp.log.mmap3").c_str(), 0700), 0);
  SetLogBufferSize(300);
  Start();
  // One line of 214 bytes stays under 300; a second makes 428 and exceeds it.
  Log(6, std::string(120, 'x'));
  ASSERT_TRUE(internal::WaitForLogWorker());
  EXPECT_TRUE(hbtest::ReadFile(HourFile(14)).empty());
  Log(6, std::string(120, 'x'));
  Log(6, std::string(120, 'x'));
  ASSERT_TRUE(internal::WaitForLogWorker());
  EXPECT_FALSE(hbtest::ReadFile(HourFile(14)).empty());
}

TEST_F(LoggerTest, NewPrefixSwitchesToAFileOfThatName) {
  Start();
  Log(6, "old name");
  SetLogPrefix("meeting");
  // A null prefix must be ignored: "new name" is still expected under "meeting".
  SetLogPrefix(nullptr);
  Log(6, "new name");
  UnitializeLogger();
  EXPECT_NE(hbtest::ReadFile(HourFile(14)).find("old name"), std::string::npos);
  std::string renamed = hbtest::ReadFile(HourFile(14, "meeting"));
  EXPECT_NE(renamed.find("new name"), std::string::npos);
  EXPECT_EQ(renamed.find("old name"), std::string::npos);
}

}  // namespace
}  // namespace base::log
