// The unzipper on real archives, made here with minizip (names, flags and
// hosts chosen per entry), by the library's zipper and by Info-ZIP's zip:
// directory entries, UTF-8 and code-page-936 names, entry names and planted
// links that try to leave the destination, corrupt data, overwrite rules,
// empty and missing archives, cancel mid-entry, and no callback once Cancel
// has returned.
// test-label: threading

#include "core/file/file_unzipper.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/utils/codepage.h"
#include "common/utils/file_util.h"
#include "core/file/file_zipper.h"
#include "tests/core/file/thread_pool_blocker.h"
#include "tests/core/file/zip_job_support.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace base::file {
namespace {

using hbtest::ResponseRecorder;
using hbtest::RunningLooper;
using hbtest::RunTool;

// Tests fill this by position, so the field order matters: {"unix/名字.txt", "unix host", 0, 3 << 8}
// leaves flag at 0 and sets made_by to 0x300, that is host 3, Unix.
struct TestEntry {
  std::string name;  // raw bytes as stored
  std::string data;
  uLong flag = 0;     // 0x800: UTF-8 mark
  uLong made_by = 0;  // host in the high byte
  int method = Z_DEFLATED;
};

// Entries are stored in the order given, which the tests use to tell what was extracted before a
// failure. A failed ASSERT returns from this helper alone; the calling test runs on and fails at
// its own checks.
void WriteArchive(const std::string& path, const std::vector<TestEntry>& entries) {
  zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(archive, nullptr);
  for (const TestEntry& entry : entries) {
    zip_fileinfo info{};
    // The month stays 0, which minizip counts as January, so each entry is dated 1 January 2020
    // and the archive does not depend on the clock.
    info.tmz_date.tm_year = 2020;
    info.tmz_date.tm_mday = 1;
    // Negative window bits ask zlib for raw deflate without its own header, as the zip format
    // wants. The name goes in as a C string, so it would end at a NUL byte.
    ASSERT_EQ(
        zipOpenNewFileInZip4_64(archive, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                entry.method, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8,
                                Z_DEFAULT_STRATEGY, nullptr, 0, entry.made_by, entry.flag, 0),
        ZIP_OK);
    // An entry that is opened and closed without a write has length zero. Directory entries and
    // empty files are both made this way, and the trailing slash in the name tells them apart.
    if (!entry.data.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(archive, entry.data.data(), entry.data.size()), ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(archive), ZIP_OK);
  }
  ASSERT_EQ(zipClose(archive, "zip by hbp"), ZIP_OK);
}

// A fixed-seed generator: the same size gives the same bytes in each run, so expected contents can
// be rebuilt instead of kept. The output hardly compresses, which keeps a deflated entry about as
// long as its data.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245 + 12345;
    // The top byte is taken because the low bits of such a generator repeat after short periods
    // and would compress well.
    bytes[i] = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Every path below dir, relative, directories with a trailing '/'.
std::set<std::string> ListTree(const std::string& dir, const std::string& prefix = "") {
  std::set<std::string> paths;
  DIR* stream = opendir(dir.c_str());
  // A missing directory gives the empty set, the same answer as an empty one, so a test cannot
  // tell the two apart by this list.
  if (stream == nullptr) return paths;
  while (dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The type comes from the directory entry itself, so a symbolic link to a directory is listed
    // as a plain name and is not followed.
    if (entry->d_type == DT_DIR) {
      paths.insert(prefix + name + "/");
      for (const auto& child : ListTree(dir + "/" + name, prefix + name + "/")) {
        paths.insert(child);
      }
    } else {
      paths.insert(prefix + name);
    }
  }
  closedir(stream);
  return paths;
}

// Holds one archive path, one destination and one looper per test. A test writes the archive to
// zip_path_, calls Unzip for the response code and then inspects dest_. Tests that need control
// between start and response use MakeUnzipper directly.
class UnzipperTest : public testing::Test {
 protected:
  // Builds the unzipper without starting it. Its callback runs on the looper and notes the owner
  // before it records the code, so the owner is in place when a waiting test wakes.
  std::unique_ptr<FileUnzipper> MakeUnzipper(bool overwrite = true) {
    auto request = std::make_unique<FileUnzipper::Request>();
    request->zip_path = zip_path_;
    request->dest_dir = dest_;
    request->overwrite = overwrite;
    return CreateFileUnzipper(std::move(request), looper_.looper(),
                              [this](FileUnzipper* unzipper, FileUnzipper::Response* response) {
                                owners_.push_back(unzipper);
                                recorder_.Record(response->code);
                              });
  }

  // Runs an unzipper to its one response and answers its code.
  int Unzip(bool overwrite = true) {
    auto unzipper = MakeUnzipper(overwrite);
    EXPECT_TRUE(unzipper->Start());
    EXPECT_TRUE(recorder_.WaitForResponse());
    // The empty task runs behind what the looper already holds. The callback has returned by then,
    // so owners_ can be read here, and a second response queued before it would show up in the
    // count below.
    looper_.RunSync([] {});
    EXPECT_EQ(recorder_.codes().size(), 1u);
    EXPECT_EQ(owners_, std::vector<FileUnzipper*>{unzipper.get()});
    // -1 stands for no response at all. It keeps a timed-out test from indexing an empty vector
    // and matches neither code the tests expect, 0 or 1.
    return recorder_.codes().empty() ? -1 : recorder_.codes()[0];
  }

  std::string Dest(const std::string& name) const { return dest_ + "/" + name; }

  // Must stay above zip_path_ and dest_, whose initialisers call it; members are built in the
  // order they are declared.
  hbtest::TempDir dir_;
  const std::string zip_path_ = dir_.File("in.zip");
  const std::string dest_ = dir_.File("dest");
  RunningLooper looper_;
  ResponseRecorder recorder_;
  std::vector<FileUnzipper*> owners_;  // looper thread, read after RunSync
};

TEST_F(UnzipperTest, DirectoryEntryThenFileInIt) {
  WriteArchive(zip_path_, {{"dir/", ""}, {"dir/a.txt", "alpha"}});
  EXPECT_EQ(Unzip(), 0);
  EXPECT_EQ(ListTree(dest_), (std::set<std::string>{"dir/", "dir/a.txt"}));
  EXPECT_EQ(hbtest::ReadFile(Dest("dir/a.txt")), "alpha");
}

TEST_F(UnzipperTest, MissingParentDirectoriesAreCreatedInside) {
  // None of these parents has a directory entry of its own. The second name holds a single
  // backslash, which counts as a separator, so it lands in x/ beside y/.
  WriteArchive(zip_path_, {{"x/y/z.txt", "deep"}, {"x\\w.txt", "backslash"}, {"top.txt", ""}});
  EXPECT_EQ(Unzip(), 0);
  EXPECT_EQ(ListTree(dest_),
            (std::set<std::string>{"x/", "x/y/", "x/y/z.txt", "x/w.txt", "top.txt"}));
  EXPECT_EQ(hbtest::ReadFile(Dest("x/y/z.txt")), "deep");
  EXPECT_EQ(hbtest::ReadFile(Dest("top.txt")), "") << "an empty entry is an empty file";
}

TEST_F(UnzipperTest, Utf8MarkedAndCodePage936Names) {
  const std::string gbk_file = util::stringhelp::UnicodeToCodePage(L"数据.txt", 936);
  // The last byte of 奬 in code page 936 is '\\': still a file, not a directory.
  const std::string gbk_trail = util::stringhelp::UnicodeToCodePage(L"奬", 936);
  // Pins the converted bytes first, so that a fault in the code page helper is not mistaken for
  // one in the unzipper.
  ASSERT_EQ(gbk_file, "\xca\xfd\xbe\xdd.txt");
  ASSERT_EQ(gbk_trail.back(), '\\');
  // Covers the three ways a name is decoded: flag 0x800 means UTF-8 whatever the host, host 0
  // without the flag means code page 936, and host 3 without the flag means UTF-8.
  WriteArchive(zip_path_, {{"文件/标记.txt", "marked", 0x800},
                           {gbk_file, "dos host"},
                           {gbk_trail, "trail byte"},
                           {"unix/名字.txt", "unix host", 0, 3 << 8}});
  EXPECT_EQ(Unzip(), 0);
  EXPECT_EQ(ListTree(dest_), (std::set<std::string>{"文件/", "文件/标记.txt", "数据.txt", "奬",
                                                    "unix/", "unix/名字.txt"}));
  EXPECT_EQ(hbtest::ReadFile(Dest("数据.txt")), "dos host");
  EXPECT_EQ(hbtest::ReadFile(Dest("奬")), "trail byte");
}

TEST_F(UnzipperTest, NameThatCannotBeConvertedFailsTheExtraction) {
  // 0x81 opens a two-byte character in code page 936 but nothing follows it. Extraction ends at
  // that entry: ok.txt before it stays on disk and later.txt is not created.
  WriteArchive(zip_path_, {{"ok.txt", "1"}, {"\x81", "lone lead byte"}, {"later.txt", "2"}});
  hbtest::LogCapture log;
  EXPECT_EQ(Unzip(), 1);
  EXPECT_EQ(ListTree(dest_), std::set<std::string>{"ok.txt"});
  EXPECT_TRUE(log.Contains(3, "convert filename err"));
}

// The name "<abs>" is a placeholder. The absolute path depends on the temporary directory, which
// does not exist yet when the parameter table is built, so the test body fills it in.
struct EscapeCase {
  const char* label;
  std::string name;
  int code;  // the empty name cannot be converted: a failure
};

// GoogleTest finds this overload by argument lookup and prints the label in failure messages;
// otherwise it would dump the raw bytes of the struct.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.label; }

class UnzipperEscapeTest : public UnzipperTest, public testing::WithParamInterface<EscapeCase> {};

TEST_P(UnzipperEscapeTest, NothingAppearsOutsideTheDestination) {
  std::string name = GetParam().name;
  // The absolute name points into the temporary directory, so a file written there would show up
  // in the listing below instead of landing elsewhere on the disk.
  const std::string marker = "/" + dir_.path() + "/abs.txt";
  if (name == "<abs>") name = marker;
  util::file::MakeDir(dest_);
  // The directory a has to exist for the inner cases to mean anything: dest/a/../../x resolves to
  // x beside dest, while without a the path would not resolve at all.
  util::file::MakeDir(Dest("a"));
  WriteArchive(zip_path_, {{name, "escaped"}, {"ok.txt", "fine"}});
  hbtest::LogCapture log;
  EXPECT_EQ(Unzip(), GetParam().code);
  // The listing starts one level above dest, so a file that left the destination would appear as
  // an extra name. In the failing case ok.txt is absent too, because it comes after the entry that
  // ended the extraction.
  std::set<std::string> expected = {"in.zip", "dest/", "dest/a/"};
  if (GetParam().code == 0) expected.insert("dest/ok.txt");
  EXPECT_EQ(ListTree(dir_.path()), expected);
  if (GetParam().code == 0) {
    EXPECT_TRUE(log.Contains(3, "Skip unzip file, unsafe name: " + name));
    EXPECT_EQ(hbtest::ReadFile(Dest("ok.txt")), "fine") << "extraction went on";
  }
}

// An unsafe name is skipped and the rest is still extracted, hence code 0. The empty name alone
// ends the run with 1. Labels become part of the test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Names, UnzipperEscapeTest,
    testing::Values(EscapeCase{"DotDot", "../x", 0}, EscapeCase{"InnerDotDot", "a/../../x", 0},
                    EscapeCase{"Absolute", "<abs>", 0}, EscapeCase{"BackslashDotDot", "..\\x", 0},
                    EscapeCase{"InnerBackslashDotDot", "a\\..\\..\\x", 0},
                    EscapeCase{"Drive", "C:\\x", 0}, EscapeCase{"Empty", "", 1}),
    [](const testing::TestParamInfo<EscapeCase>& row) { return std::string(row.param.label); });

TEST_F(UnzipperTest, EmptyNameFailsAfterEarlierEntries) {
  // The "Empty" case above has the nameless entry first; here it comes second, which shows that
  // files already extracted are kept when a later entry fails.
  WriteArchive(zip_path_, {{"ok.txt", "fine"}, {"", "no name"}});
  EXPECT_EQ(Unzip(), 1);
  EXPECT_EQ(ListTree(dest_), std::set<std::string>{"ok.txt"});
}

struct LinkCase {
  const char* label;
  const char* link;   // planted in dest, pointing outside
  const char* entry;  // the entry that would pass through it
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.label; }

class UnzipperLinkTest : public UnzipperTest, public testing::WithParamInterface<LinkCase> {};

// Here the entry name is harmless and the danger lies on the disk. Unlike an unsafe name, which is
// skipped with code 0, a link in the way fails the whole extraction with code 1.
TEST_P(UnzipperLinkTest, PlantedSymbolicLinkFailsTheEntry) {
  const std::string outside = dir_.File("outside");
  util::file::MakeDir(outside);
  hbtest::WriteFile(outside + "/target.txt", "untouched");
  util::file::MakeDir(dest_);
  // The TargetFile case needs a link to a file, since the entry would be written straight through
  // it. The other cases link to the directory outside.
  const std::string link_target =
      std::string(GetParam().link) == "file.txt" ? outside + "/target.txt" : outside;
  ASSERT_EQ(symlink(link_target.c_str(), Dest(GetParam().link).c_str()), 0);
  WriteArchive(zip_path_, {{GetParam().entry, "escaped"}});
  EXPECT_EQ(Unzip(), 1);
  // The listing catches new files or directories, and the content check catches an overwrite of
  // the existing target.txt, which would leave the listing unchanged.
  EXPECT_EQ(ListTree(outside), std::set<std::string>{"target.txt"});
  EXPECT_EQ(hbtest::ReadFile(outside + "/target.txt"), "untouched");
}

INSTANTIATE_TEST_SUITE_P(Links, UnzipperLinkTest,
                         testing::Values(LinkCase{"Directory", "link", "link/x.txt"},
                                         LinkCase{"DeeperDirectory", "link", "link/sub/x.txt"},
                                         LinkCase{"DirectoryEntry", "link", "link/sub/"},
                                         LinkCase{"TargetFile", "file.txt", "file.txt"},
                                         LinkCase{"TargetIntoLink", "link", "link/target.txt"}),
                         [](const testing::TestParamInfo<LinkCase>& row) {
                           return std::string(row.param.label);
                         });

// Offset of the first entry's data in an archive written by WriteArchive.
size_t FirstDataOffset(const std::string& bytes) {
  // A local file header has 30 fixed bytes, with the name length at 26 and the extra length at 28,
  // both little-endian. For "data.bin" without extra data the result is 30 + 8 + 0 = 38. The casts
  // keep bytes from 0x80 up from turning negative before they are combined.
  const size_t name_length = static_cast<uint8_t>(bytes[26]) | static_cast<uint8_t>(bytes[27]) << 8;
  const size_t extra_length = static_cast<uint8_t>(bytes[28]) | static_cast<uint8_t>(bytes[29])
                                                                    << 8;
  return 30 + name_length + extra_length;
}

class UnzipperCorruptTest : public UnzipperTest, public testing::WithParamInterface<int> {};

TEST_P(UnzipperCorruptTest, FlippedByteFailsAndRemovesTheFile) {
  WriteArchive(zip_path_, {{"data.bin", Pattern(100000), 0, 0, GetParam()}, {"after.txt", "x"}});
  std::string bytes = hbtest::ReadFile(zip_path_);
  // Flips one bit 5000 bytes into the data of the first entry. The 100000 pattern bytes barely
  // shrink, so this offset lies inside the data for both methods. A stored entry still copies
  // without complaint, so there the checksum is what gives the change away.
  bytes[FirstDataOffset(bytes) + 5000] ^= 0x10;
  hbtest::WriteFile(zip_path_, bytes);
  hbtest::LogCapture log;
  EXPECT_EQ(Unzip(), 1);
  // The damage can come to light after part of the file is on disk, so the test asks that no
  // remains are left under the final name.
  EXPECT_FALSE(util::file::IsFileExist(Dest("data.bin")));
  EXPECT_FALSE(util::file::IsFileExist(Dest("after.txt")));
  EXPECT_TRUE(log.Contains(3, "extract one error: "));
}

INSTANTIATE_TEST_SUITE_P(Methods, UnzipperCorruptTest, testing::Values(0, Z_DEFLATED),
                         [](const testing::TestParamInfo<int>& row) {
                           return row.param == 0 ? std::string("Stored") : "Deflated";
                         });

TEST_F(UnzipperTest, WithoutOverwriteExistingTargetsAreSkipped) {
  util::file::MakeDir(dest_);
  hbtest::WriteFile(Dest("a.txt"), "old");
  // A directory that holds the entry's name counts as an existing target too: the entry is skipped
  // and the result is still 0.
  util::file::MakeDir(Dest("b.txt"));
  WriteArchive(zip_path_, {{"a.txt", "new"}, {"b.txt", "dir there"}, {"c.txt", "fresh"}});
  hbtest::LogCapture log;
  EXPECT_EQ(Unzip(false), 0);
  EXPECT_EQ(hbtest::ReadFile(Dest("a.txt")), "old");
  EXPECT_EQ(hbtest::ReadFile(Dest("c.txt")), "fresh");
  EXPECT_TRUE(log.Contains(6, "Skip unzip file: " + dest_ + "/a.txt"));
  EXPECT_TRUE(log.Contains(6, "Skip unzip file: " + dest_ + "/b.txt"));
}

TEST_F(UnzipperTest, OverwriteReplacesALongerFile) {
  util::file::MakeDir(dest_);
  // The old file is longer than the new one on purpose: writing 3 bytes over 10000 without cutting
  // the file would leave 9997 old bytes behind.
  hbtest::WriteFile(Dest("a.txt"), std::string(10000, 'o'));
  WriteArchive(zip_path_, {{"a.txt", "new"}});
  EXPECT_EQ(Unzip(true), 0);
  EXPECT_EQ(hbtest::ReadFile(Dest("a.txt")), "new");
}

TEST_F(UnzipperTest, TargetLockedByAnotherHolderFailsAndStaysIntact) {
  util::file::MakeDir(dest_);
  hbtest::WriteFile(Dest("a.txt"), "held elsewhere");
  // flock locks belong to the open file description, not to the process, so this second open
  // conflicts with the unzipper's own just as another program's would.
  int holder = open(Dest("a.txt").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  WriteArchive(zip_path_, {{"a.txt", "new"}});
  EXPECT_EQ(Unzip(true), 1);
  close(holder);
  // Intact contents show that the target is not emptied before the lock is obtained.
  EXPECT_EQ(hbtest::ReadFile(Dest("a.txt")), "held elsewhere");
}

TEST_F(UnzipperTest, ArchiveWithoutEntriesSucceeds) {
  WriteArchive(zip_path_, {});
  EXPECT_EQ(Unzip(), 0);
}

TEST_F(UnzipperTest, MissingArchiveFailsWithItsLogLine) {
  hbtest::LogCapture log;
  EXPECT_EQ(Unzip(), 1);
  EXPECT_TRUE(log.Contains(3, "unzOpen error: " + zip_path_));
}

TEST_F(UnzipperTest, GarbageArchiveFails) {
  // The text begins with a local header signature but has no central directory, so a check of the
  // first four bytes would not be enough to refuse it.
  hbtest::WriteFile(zip_path_, "PK\x03\x04 this is not an archive");
  EXPECT_EQ(Unzip(), 1);
}

TEST_F(UnzipperTest, InfoZipArchiveOfATree) {
  const std::string tree = dir_.File("tree");
  util::file::MakeDir(tree);
  util::file::MakeDir(tree + "/sub");
  hbtest::WriteFile(tree + "/one.txt", Pattern(300000));
  hbtest::WriteFile(tree + "/sub/two.txt", "two");
  // The tool runs in the temporary directory with a relative argument, so the stored names begin
  // with "tree/" and not with an absolute path.
  ASSERT_EQ(RunTool({"zip", "-qr", zip_path_, "tree"}, dir_.path()).exit_code, 0);
  EXPECT_EQ(Unzip(), 0);
  EXPECT_EQ(ListTree(dest_),
            (std::set<std::string>{"tree/", "tree/one.txt", "tree/sub/", "tree/sub/two.txt"}));
  EXPECT_EQ(hbtest::ReadFile(Dest("tree/one.txt")), Pattern(300000));
}

TEST_F(UnzipperTest, RoundTripThroughTheZipper) {
  const std::string src = dir_.File("src");
  util::file::MakeDir(src);
  const std::vector<std::pair<std::string, std::string>> files = {{"plain.txt", Pattern(70000)},
                                                                  {"数据.bin", Pattern(9000)},
                                                                  {"empty", ""},
                                                                  {"Ünïcödé.md", "ü"}};
  std::vector<std::string> paths;
  for (const auto& [name, data] : files) {
    hbtest::WriteFile(src + "/" + name, data);
    paths.push_back(src + "/" + name);
  }
  auto request = std::make_unique<FileZipper::Request>();
  request->zip_path = zip_path_;
  request->files = paths;
  // A recorder of its own keeps the zipper's code out of recorder_, where Unzip expects exactly
  // one response.
  ResponseRecorder zipped;
  auto zipper =
      CreateFileZipper(std::move(request), looper_.looper(),
                       [&](FileZipper*, FileZipper::Response* r) { zipped.Record(r->code); });
  ASSERT_TRUE(zipper->Start());
  ASSERT_TRUE(zipped.WaitForResponse());
  ASSERT_EQ(zipped.codes(), std::vector<int>{0});

  EXPECT_EQ(Unzip(), 0);
  std::set<std::string> names;
  for (const auto& [name, data] : files) {
    names.insert(name);
    EXPECT_EQ(hbtest::ReadFile(Dest(name)), data) << name;
  }
  // The sources were given with full paths, yet the result is flat: the archive holds their base
  // names alone.
  EXPECT_EQ(ListTree(dest_), names);
}

TEST_F(UnzipperTest, CancelDuringALargeEntryKeepsThePartialFile) {
  const std::string data = Pattern(4 << 20);
  WriteArchive(zip_path_, {{"big.bin", data}});
  auto unzipper = MakeUnzipper();
  {
    // With every worker busy, the first write stays in flight.
    hbtest::ThreadPoolBlocker blocker(looper_);
    ASSERT_TRUE(unzipper->Start());
    // Each RunSync lets the looper take its pending steps, until the target file has been created.
    // The bound of 100 keeps a broken unzipper from hanging the test; the check after the loops
    // then fails.
    for (int i = 0; i < 100 && !util::file::IsFileExist(Dest("big.bin")); ++i) {
      looper_.RunSync([] {});
    }
    unzipper->Cancel();
    looper_.RunSync([] {});
  }
  // The workers are free again, so the write in flight can complete. These passes give its
  // completion, and a wrongly sent response, time to reach the looper.
  for (int i = 0; i < 10; ++i) looper_.RunSync([] {});
  EXPECT_TRUE(recorder_.codes().empty());
  ASSERT_TRUE(util::file::IsFileExist(Dest("big.bin")));
  // Cancel keeps what was written, unlike corrupt data, where the file is removed. Being shorter
  // than 4 << 20 = 4194304 bytes shows that the extraction stopped midway.
  EXPECT_LT(hbtest::ReadFile(Dest("big.bin")).size(), data.size());
  EXPECT_FALSE(unzipper->Start());
}

TEST(UnzipperRaceTest, NoCallbackStartsAfterCancelHasReturned) {
  hbtest::TempDir dir;
  WriteArchive(dir.File("in.zip"), {{"a.txt", Pattern(20000)}, {"b/c.txt", "c"}});
  RunningLooper looper;
  std::atomic<int> late{0};
  for (int round = 0; round < 60; ++round) {
    // Each round has its own flag, shared with the callback by value. A callback that comes late
    // still finds the flag of its round, even after the loop has moved on.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto request = std::make_unique<FileUnzipper::Request>();
    request->zip_path = dir.File("in.zip");
    request->dest_dir = dir.File("out" + std::to_string(round));
    auto unzipper = CreateFileUnzipper(std::move(request), looper.looper(),
                                       [&, cancelled](FileUnzipper*, FileUnzipper::Response*) {
                                         if (cancelled->load()) ++late;
                                       });
    ASSERT_TRUE(unzipper->Start());
    // The delay grows from 0 to 59 * 300 = 17700 turns, which moves Cancel across different stages
    // of the extraction. The signal fence emits no instruction but keeps the compiler from
    // dropping the empty loop.
    for (int spin = 0; spin < round * 300; ++spin)
      std::atomic_signal_fence(std::memory_order_seq_cst);
    unzipper->Cancel();
    // Set after Cancel has returned, so a callback that finished before or during Cancel is not
    // counted; one that begins afterwards sees true.
    cancelled->store(true);
  }
  looper.RunSync([] {});
  EXPECT_EQ(late.load(), 0);
}

}  // namespace
}  // namespace base::file
