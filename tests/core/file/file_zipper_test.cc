// The zipper against Info-ZIP's unzip and zipinfo on real files: entry
// names, methods, dates, the comment and the UTF-8 mark; missing and empty
// files in both error modes; cancel and destruction mid-file; and no
// callback once Cancel has returned.
// test-label: threading

#include "core/file/file_zipper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/utils/file_util.h"
#include "tests/core/file/thread_pool_blocker.h"
#include "tests/core/file/zip_job_support.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/temp_dir.h"

namespace base::file {
namespace {

using hbtest::ResponseRecorder;
using hbtest::RunningLooper;
using hbtest::RunTool;

// 2021-03-04 05:06:08 in the machine's zone (even seconds: DOS dates keep 2 s).
time_t KnownLocalTime() {
  struct tm local {};
  // struct tm counts years from 1900 and months from 0, so 2021 is stored as 121 and March as 2.
  local.tm_year = 2021 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 4;
  local.tm_hour = 5;
  local.tm_min = 6;
  local.tm_sec = 8;
  // A negative value makes mktime work out for itself whether daylight saving applies, so the wall
  // clock reads 05:06:08 whatever the zone's rules are on that date.
  local.tm_isdst = -1;
  return mktime(&local);
}

// Sets access and modification time alike. A failing ASSERT returns from this helper alone: the
// failure is recorded, but the calling test goes on.
void SetModifyTime(const std::string& path, time_t seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// The same size gives the same bytes, so a test can rebuild the expected content instead of
// keeping it. Bytes 0, 1 and 2 are 0, 131 and 6 (262 & 0xff). The i / 251 term adds one more every
// 251 bytes; without it the sequence would repeat every 256 bytes.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

class ZipperTest : public testing::Test {
 protected:
  // Builds the zipper without starting it, so a test can choose when to call Start, Cancel or the
  // destructor. The callback captures the fixture and writes into its members.
  std::unique_ptr<FileZipper> MakeZipper(std::vector<std::string> files,
                                         bool continue_on_error = false) {
    auto request = std::make_unique<FileZipper::Request>();
    request->zip_path = zip_path_;
    request->files = std::move(files);
    request->continue_on_error = continue_on_error;
    return CreateFileZipper(std::move(request), looper_.looper(),
                            [this](FileZipper* zipper, FileZipper::Response* response) {
                              // Stored before Record, because Record wakes the waiting test
                              // thread.
                              owners_.push_back(zipper);
                              recorder_.Record(response->code, response->zip_path);
                            });
  }

  // Runs the zipper to its response and answers {code, zip_path}.
  std::pair<int, std::string> Zip(std::vector<std::string> files, bool continue_on_error = false) {
    auto zipper = MakeZipper(std::move(files), continue_on_error);
    EXPECT_TRUE(zipper->Start());
    EXPECT_TRUE(recorder_.WaitForResponse());
    // WaitForResponse can return while the callback is still running. Passing an empty task
    // through the looper lets that callback finish, and lets a wrongly queued second response show
    // up in the count below.
    looper_.RunSync([] {});
    EXPECT_EQ(recorder_.codes().size(), 1u);
    EXPECT_EQ(owners_, std::vector<FileZipper*>{zipper.get()});
    // The EXPECTs above don't stop the function, so after a timed-out wait the vectors are empty
    // and indexing them would be out of range. No test expects a code of -1, so the caller's
    // comparison fails as well.
    if (recorder_.codes().empty()) return {-1, ""};
    return {recorder_.codes()[0], recorder_.texts()[0]};
  }

  // With -p unzip writes the entry's content without its usual listing. RunTool joins standard
  // error to the output, so an error message would also break a comparison.
  std::string Unzipped(const std::string& entry) {
    return RunTool({"unzip", "-p", zip_path_, entry}).output;
  }

  // Must stay ahead of zip_path_, whose initializer calls it: members are initialized in the order
  // they are declared.
  hbtest::TempDir dir_;
  const std::string zip_path_ = dir_.File("out.zip");
  RunningLooper looper_;
  ResponseRecorder recorder_;
  std::vector<FileZipper*> owners_;  // looper thread, read after RunSync
};

TEST_F(ZipperTest, TwoFilesBecomeDeflatedEntriesInOrderWithLocalDatesAndComment) {
  const std::string a = dir_.File("a.txt"), b = dir_.File("b.log");
  hbtest::WriteFile(a, std::string(5000, 'a'));
  hbtest::WriteFile(b, Pattern(200000));
  SetModifyTime(a, KnownLocalTime());
  // One day (86400 seconds) later, so the two entries carry different dates and a date shared by
  // both would be noticed.
  SetModifyTime(b, KnownLocalTime() + 3600 * 24);

  EXPECT_EQ(Zip({a, b}), std::make_pair(0, zip_path_));

  hbtest::ToolResult test = RunTool({"unzip", "-t", zip_path_});
  EXPECT_EQ(test.exit_code, 0) << test.output;
  EXPECT_NE(test.output.find("No errors detected"), std::string::npos) << test.output;
  EXPECT_EQ(Unzipped("a.txt"), std::string(5000, 'a'));
  EXPECT_EQ(Unzipped("b.log"), Pattern(200000));

  hbtest::ToolResult listing = RunTool({"zipinfo", "-1", zip_path_});
  EXPECT_EQ(listing.output, "a.txt\nb.log\n");
  hbtest::ToolResult info = RunTool({"zipinfo", "-v", zip_path_});
  EXPECT_EQ(info.exit_code, 0) << info.output;
  EXPECT_NE(info.output.find("zip by hbp"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("2021 Mar 4 05:06:08"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("2021 Mar 5 05:06:08"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("compression method:                             deflated"),
            std::string::npos)
      << info.output;
  // Bit 11 (0x800) of an entry's flags declares its name to be UTF-8.
  for (const auto& entry : hbtest::ReadCentralDirectory(hbtest::ReadFile(zip_path_))) {
    EXPECT_EQ(entry.flag & 0x800, 0) << "ASCII names stay unmarked: " << entry.name;
  }
}

// Info-ZIP's unzip 6.0 ignores the mark on names from MS-DOS hosts, so the
// records are read from the archive's bytes.
TEST_F(ZipperTest, OnlyNonAsciiNamesAreMarkedUtf8) {
  const std::string ascii = dir_.File("plain.txt"), chinese = dir_.File("数据.txt");
  hbtest::WriteFile(ascii, "plain");
  hbtest::WriteFile(chinese, "chinese");

  EXPECT_EQ(Zip({ascii, chinese}).first, 0);

  EXPECT_EQ(RunTool({"unzip", "-t", zip_path_}).exit_code, 0);
  auto entries = hbtest::ReadCentralDirectory(hbtest::ReadFile(zip_path_));
  // Stops the test here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "plain.txt");
  EXPECT_EQ(entries[0].flag & 0x800, 0);
  EXPECT_EQ(entries[1].name, "数据.txt");
  EXPECT_EQ(entries[1].flag & 0x800, 0x800);
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.version_made_by, 0) << "host MS-DOS, as before";
    // Method 8 is deflate in the ZIP format.
    EXPECT_EQ(entry.method, 8);
  }
}

// An empty list counts as success: code 0 and the archive's path, with a readable archive on disk.
TEST_F(ZipperTest, EmptyListMakesAnArchiveWithOnlyTheComment) {
  EXPECT_EQ(Zip({}), std::make_pair(0, zip_path_));
  hbtest::ToolResult comment = RunTool({"unzip", "-z", zip_path_});
  EXPECT_NE(comment.output.find("zip by hbp"), std::string::npos) << comment.output;
  // Looks for the absence of a name rather than for empty output, as the tool may print a message
  // about an archive without entries.
  EXPECT_EQ(RunTool({"zipinfo", "-1", zip_path_}).output.find(".txt"), std::string::npos);
}

TEST_F(ZipperTest, EmptyFileBecomesAnEmptyEntry) {
  const std::string empty = dir_.File("empty.txt"), full = dir_.File("full.txt");
  hbtest::WriteFile(empty, "");
  hbtest::WriteFile(full, "full");
  EXPECT_EQ(Zip({empty, full}).first, 0);
  EXPECT_EQ(RunTool({"unzip", "-t", zip_path_}).exit_code, 0);
  EXPECT_EQ(RunTool({"zipinfo", "-1", zip_path_}).output, "empty.txt\nfull.txt\n");
  EXPECT_EQ(Unzipped("empty.txt"), "");
}

// Entries are named by the last path component, so both files become x.txt. The second neither
// replaces the first nor makes the job fail.
TEST_F(ZipperTest, SameNameFromTwoDirectoriesGivesTwoEntries) {
  const std::string one = dir_.File("one"), two = dir_.File("two");
  util::file::MakeDir(one);
  util::file::MakeDir(two);
  hbtest::WriteFile(one + "/x.txt", "1");
  hbtest::WriteFile(two + "/x.txt", "2");
  EXPECT_EQ(Zip({one + "/x.txt", two + "/x.txt"}).first, 0);
  EXPECT_EQ(RunTool({"zipinfo", "-1", zip_path_}).output, "x.txt\nx.txt\n");
}

TEST_F(ZipperTest, MissingFileFailsAndLeavesTheClosedArchiveWithEarlierEntries) {
  const std::string a = dir_.File("a.txt");
  hbtest::WriteFile(a, "first");
  // A failed job answers code 1 and an empty path, even though an archive is left at zip_path_.
  EXPECT_EQ(Zip({a, dir_.File("missing.txt"), a}), std::make_pair(1, std::string()));
  EXPECT_EQ(RunTool({"unzip", "-t", zip_path_}).exit_code, 0) << "closed with its directory";
  EXPECT_EQ(Unzipped("a.txt"), "first");
  EXPECT_NE(RunTool({"unzip", "-z", zip_path_}).output.find("zip by hbp"), std::string::npos);
  // This is the listing that would appear had the zipper carried on past the missing file.
  EXPECT_EQ(RunTool({"zipinfo", "-1", zip_path_}).output.find("a.txt\nmissing.txt\na.txt"),
            std::string::npos);
}

TEST_F(ZipperTest, MissingFileWithContinueOnErrorHoldsTheReadErrorAndCompletes) {
  const std::string a = dir_.File("a.txt");
  hbtest::WriteFile(a, "first");
  EXPECT_EQ(Zip({dir_.File("missing.txt"), a}, true), std::make_pair(0, zip_path_));
  EXPECT_EQ(RunTool({"unzip", "-t", zip_path_}).exit_code, 0);
  // The missing file still gets an entry under its own name, with the error text as content. Code
  // 0 in this mode therefore doesn't mean that every file was read.
  EXPECT_EQ(Unzipped("missing.txt"),
            "\r\n ====> Read File Error:ENOENT(no such file or directory)");
  EXPECT_EQ(Unzipped("a.txt"), "first");
}

TEST_F(ZipperTest, PathWithoutDirectoryFails) {
  EXPECT_EQ(Zip({"bare-name.txt"}), std::make_pair(1, std::string()));
}

TEST_F(ZipperTest, ArchiveInMissingDirectoryFails) {
  auto request = std::make_unique<FileZipper::Request>();
  // The file list stays empty, so no input file can be the cause of the failure.
  request->zip_path = dir_.File("no/such/dir/out.zip");
  auto zipper = CreateFileZipper(std::move(request), looper_.looper(),
                                 [this](FileZipper*, FileZipper::Response* response) {
                                   recorder_.Record(response->code, response->zip_path);
                                 });
  ASSERT_TRUE(zipper->Start());
  ASSERT_TRUE(recorder_.WaitForResponse());
  EXPECT_EQ(recorder_.codes(), std::vector<int>{1});
  EXPECT_EQ(recorder_.texts(), std::vector<std::string>{""});
}

TEST_F(ZipperTest, ArchiveIsCreatedOwnerOnly) {
  EXPECT_EQ(Zip({}).first, 0);
  struct stat status {};
  ASSERT_EQ(stat(zip_path_.c_str(), &status), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(ZipperTest, SecondStartIsRefused) {
  auto zipper = MakeZipper({});
  EXPECT_TRUE(zipper->Start());
  EXPECT_FALSE(zipper->Start());
  ASSERT_TRUE(recorder_.WaitForResponse());
  looper_.RunSync([] {});
  // One code shows that the refused second Start neither disturbed the first run nor added a
  // response.
  EXPECT_EQ(recorder_.codes(), std::vector<int>{0});
}

// The first two values call Cancel with true and false; the third destroys the zipper without a
// Cancel. Both kCancelRemove and kDestroy must leave no archive behind.
enum class StopBy { kCancelRemove, kCancelKeep, kDestroy };

class ZipperCancelTest : public ZipperTest, public testing::WithParamInterface<StopBy> {};

TEST_P(ZipperCancelTest, MidFileStopsWithoutCallback) {
  const std::string big = dir_.File("big.bin");
  hbtest::WriteFile(big, Pattern(3 * 65536));
  auto zipper = MakeZipper({big, big});
  {
    // With every worker busy, the first read of big.bin stays in flight.
    hbtest::ThreadPoolBlocker blocker(looper_);
    ASSERT_TRUE(zipper->Start());
    // Wait until big.bin's read has been queued behind the blockers.
    for (int i = 0; i < 100 && !util::file::IsFileExist(zip_path_); ++i) looper_.RunSync([] {});
    // The archive's existence shows that it was opened, not that the read was queued, so the
    // looper gets ten more turns.
    for (int i = 0; i < 10; ++i) looper_.RunSync([] {});
    if (GetParam() == StopBy::kDestroy) {
      zipper.reset();
    } else {
      zipper->Cancel(GetParam() == StopBy::kCancelRemove);
    }
    // Lets the looper handle the stop while the read is still stuck behind the blockers. The end
    // of this block then releases the workers.
    looper_.RunSync([] {});
  }
  // The held read can now finish, and its completion reaches the looper after the zipper was
  // cancelled or destroyed. These turns give a stray callback the chance to appear.
  for (int i = 0; i < 10; ++i) looper_.RunSync([] {});
  EXPECT_TRUE(recorder_.codes().empty());
  if (GetParam() == StopBy::kCancelKeep) {
    ASSERT_TRUE(util::file::IsFileExist(zip_path_));
    EXPECT_NE(RunTool({"unzip", "-z", zip_path_}).output.find("zip by hbp"), std::string::npos);
    // The list held big.bin twice; one name shows that the second file was not begun.
    EXPECT_EQ(RunTool({"zipinfo", "-1", zip_path_}).output, "big.bin\n") << "entry closed";
  } else {
    EXPECT_FALSE(util::file::IsFileExist(zip_path_));
  }
}

INSTANTIATE_TEST_SUITE_P(StopBy, ZipperCancelTest,
                         testing::Values(StopBy::kCancelRemove, StopBy::kCancelKeep,
                                         StopBy::kDestroy));

TEST_F(ZipperTest, CancelTwiceAndAfterTheEndDoesNothing) {
  auto zipper = MakeZipper({});
  ASSERT_TRUE(zipper->Start());
  ASSERT_TRUE(recorder_.WaitForResponse());
  // Passing true asks for removal, yet once the response is out the archive must survive it.
  zipper->Cancel(true);
  zipper->Cancel(true);
  looper_.RunSync([] {});
  EXPECT_TRUE(util::file::IsFileExist(zip_path_)) << "a finished archive stays";
  EXPECT_FALSE(zipper->Start());
}

TEST(ZipperRaceTest, NoCallbackStartsAfterCancelHasReturned) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("f.txt"), Pattern(70000));
  RunningLooper looper;
  std::atomic<int> late{0}, delivered{0};
  for (int round = 0; round < 60; ++round) {
    // Shared with the callback by value, so the flag outlives this round if the callback is still
    // held somewhere.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto request = std::make_unique<FileZipper::Request>();
    request->zip_path = dir.File("race" + std::to_string(round) + ".zip");
    request->files = {dir.File("f.txt")};
    auto zipper = CreateFileZipper(std::move(request), looper.looper(),
                                   [&, cancelled](FileZipper*, FileZipper::Response*) {
                                     if (cancelled->load()) ++late;
                                     ++delivered;
                                   });
    ASSERT_TRUE(zipper->Start());
    // Let the zipper get various distances before the cancel.
    for (int spin = 0; spin < round * 200; ++spin)
      std::atomic_signal_fence(std::memory_order_seq_cst);
    // Round 0 gets here without spinning and round 59 after 11800 fences, which spreads the
    // cancels over different stages of the job. The flag is set after Cancel returns, so a
    // callback that sees it true began too late.
    zipper->Cancel(false);
    cancelled->store(true);
  }
  // Drains the looper before the counters are read and go out of scope, as the callbacks hold them
  // by reference.
  looper.RunSync([] {});
  EXPECT_EQ(late.load(), 0);
}

// Creation accepts a null looper and still returns an object; the refusal comes from Start.
TEST(ZipperLooperTest, LooperWithoutEventLoopIsRefused) {
  auto zipper = CreateFileZipper(std::make_unique<FileZipper::Request>(), nullptr,
                                 [](FileZipper*, FileZipper::Response*) {});
  EXPECT_FALSE(zipper->Start());
}

}  // namespace
}  // namespace base::file
