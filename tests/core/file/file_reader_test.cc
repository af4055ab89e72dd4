// The reader's call sequences on real files, driven on a looper thread of
// its own: sizes around the chunk size, with and without auto_continue,
// failures, Close, and exclusive opening against a second process.
// test-label: threading

#include "core/file/file_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/utils/file_util.h"
#include "core/file/file_reader_impl.h"
#include "core/threading/looper_thread.h"
#include "platform/exclusive_open.h"
#include "tests/core/file/recording_reader_delegate.h"
#include "tests/core/file/thread_pool_blocker.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/file_job_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace base::file {
namespace {

using hbtest::ExclusiveOpenSucceeds;
using hbtest::RecordingReaderDelegate;
using hbtest::RunningLooper;
using Events = std::vector<std::string>;

const char kEnoent[] = "end 1 ENOENT(no such file or directory)";

// Bytes that differ from one position to the next, so a misplaced chunk shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

std::unique_ptr<FileReader::Request> MakeRequest(const std::string& path, bool auto_continue,
                                                 bool exclusive = true) {
  auto request = std::make_unique<FileReader::Request>();
  request->path = path;
  request->auto_continue = auto_continue;
  request->exclusive = exclusive;
  return request;
}

bool IsEnd(const std::string& line) { return line.rfind("end ", 0) == 0; }

// Starts the reader and, without auto_continue, asks for each further chunk
// from this thread once the previous one has arrived. Answers every line.
Events ReadToEnd(FileReader& reader, RecordingReaderDelegate& delegate, bool auto_continue) {
  reader.Start();
  if (auto_continue) {
    EXPECT_TRUE(delegate.WaitForEnd());
    return delegate.events();
  }
  for (size_t seen = 1; delegate.WaitForEvents(seen); ++seen) {
    if (IsEnd(delegate.events().back())) break;
    reader.Read();
  }
  return delegate.events();
}

long LooperThreadId(RunningLooper& looper) {
  long tid = 0;
  looper.RunSync([&] { tid = syscall(SYS_gettid); });
  return tid;
}

struct SizeCase {
  const char* name;
  size_t size;
  Events events;
};

void PrintTo(const SizeCase& size_case, std::ostream* os) { *os << size_case.name; }

const SizeCase kSizeCases[] = {
    {"Empty", 0, {"start 0", "end 0 "}},
    {"OneByte", 1, {"start 1", "data 1", "end 0 "}},
    {"OneChunk", 65536, {"start 65536", "data 65536", "end 0 "}},
    {"ChunkAndOne", 65537, {"start 65537", "data 65536", "data 1", "end 0 "}},
    {"ThreeChunksAndFive",
     3 * 65536 + 5,
     {"start 196613", "data 65536", "data 65536", "data 65536", "data 5", "end 0 "}},
};

class FileReaderSizeTest : public testing::TestWithParam<std::tuple<SizeCase, bool>> {};

TEST_P(FileReaderSizeTest, DeliversSizeChunksAndEndOnTheLooper) {
  const auto& [size_case, auto_continue] = GetParam();
  hbtest::TempDir dir;
  const std::string path = dir.File("data");
  const std::string contents = Pattern(size_case.size);
  hbtest::WriteFile(path, contents);
  RunningLooper looper;
  RecordingReaderDelegate delegate;
  auto reader = CreateFileReader(MakeRequest(path, auto_continue), looper.looper(), &delegate);

  EXPECT_EQ(ReadToEnd(*reader, delegate, auto_continue), size_case.events);
  EXPECT_EQ(delegate.bytes(), contents);
  EXPECT_EQ(delegate.threads(), std::set<long>{LooperThreadId(looper)});
  EXPECT_EQ(delegate.owners(), std::set<FileReader*>{reader.get()});
  EXPECT_TRUE(ExclusiveOpenSucceeds(path)) << "closed at the end";

  // After the end a further Read does nothing.
  reader->Read();
  looper.RunSync([] {});
  EXPECT_EQ(delegate.events(), size_case.events);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileReaderSizeTest,
                         testing::Combine(testing::ValuesIn(kSizeCases), testing::Bool()),
                         [](const testing::TestParamInfo<FileReaderSizeTest::ParamType>& row) {
                           return std::string(std::get<0>(row.param).name) +
                                  (std::get<1>(row.param) ? "Auto" : "ByRead");
                         });

TEST(FileReaderTest, WithoutAutoContinueNothingFollowsTheStartUntilRead) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("data"), Pattern(65537));
  RunningLooper looper;
  RecordingReaderDelegate delegate;
  auto reader = CreateFileReader(MakeRequest(dir.File("data"), false), looper.looper(), &delegate);
  reader->Start();
  ASSERT_TRUE(delegate.WaitForEvents(1));
  looper.RunSync([] {});
  EXPECT_EQ(delegate.events(), Events{"start 65537"});
  EXPECT_FALSE(ExclusiveOpenSucceeds(dir.File("data"))) << "open and locked meanwhile";
  reader->Read();
  ASSERT_TRUE(delegate.WaitForEvents(2));
  looper.RunSync([] {});
  EXPECT_EQ(delegate.events(), (Events{"start 65537", "data 65536"}));
}

TEST(FileReaderTest, MissingFileGivesOnlyTheEndWithEnoentAndALogLine) {
  hbtest::TempDir dir;
  hbtest::LogCapture log;
  RunningLooper looper;
  for (bool auto_continue : {true, false}) {
    RecordingReaderDelegate delegate;
    auto reader = CreateFileReader(MakeRequest(dir.File("missing"), auto_continue), looper.looper(),
                                   &delegate);
    EXPECT_EQ(ReadToEnd(*reader, delegate, auto_continue), Events{kEnoent});
  }
  EXPECT_TRUE(
      log.Contains(3, "Read file error:ENOENT(no such file or directory)!" + dir.File("missing")));
}

TEST(FileReaderTest, FailuresAndReadsWithoutAFile) {
  struct Case {
    const char* name;
    uint64_t chunk_size;
    bool start;
    Events events;
  };
  const Case cases[] = {
      {"read without start", 65536, false, {kEnoent}},
      {"chunk size 0", 0, true, {"end 1 EINVAL(invalid argument)"}},
  };
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("data"), "abc");
  RunningLooper looper;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingReaderDelegate delegate;
    auto request = MakeRequest(dir.File("data"), false);
    request->chunk_size = c.chunk_size;
    auto reader = CreateFileReader(std::move(request), looper.looper(), &delegate);
    c.start ? reader->Start() : reader->Read();
    ASSERT_TRUE(delegate.WaitForEnd());
    looper.RunSync([] {});
    EXPECT_EQ(delegate.events(), c.events);
    EXPECT_TRUE(ExclusiveOpenSucceeds(dir.File("data")));
  }
}

TEST(FileReaderTest, FileThatShrinksEndsWithEofInsteadOfReadingForever) {
  hbtest::TempDir dir;
  const std::string path = dir.File("data");
  const std::string contents = Pattern(3 * 65536 + 5);
  hbtest::WriteFile(path, contents);
  RunningLooper looper;
  RecordingReaderDelegate delegate;
  auto reader = CreateFileReader(MakeRequest(path, false), looper.looper(), &delegate);
  reader->Start();
  ASSERT_TRUE(delegate.WaitForEvents(1));
  ASSERT_EQ(truncate(path.c_str(), 65536 + 10), 0);
  for (size_t seen = 2; seen <= 4; ++seen) {
    reader->Read();
    ASSERT_TRUE(delegate.WaitForEvents(seen));
  }
  // A Read after the failure with part of the file unread meets the closed
  // descriptor.
  reader->Read();
  ASSERT_TRUE(delegate.WaitForEvents(5));
  EXPECT_EQ(delegate.events(),
            (Events{"start 196613", "data 65536", "data 10", "end 1 EOF(end of file)",
                    "end 1 EBADF(bad file descriptor)"}));
  EXPECT_EQ(delegate.bytes(), contents.substr(0, 65536 + 10));
  EXPECT_TRUE(ExclusiveOpenSucceeds(path));
}

TEST(FileReaderTest, CloseRightAfterStartDeliversNothingAndClosesTheFile) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("data"), Pattern(3 * 65536));
  RunningLooper looper;
  for (bool auto_continue : {true, false}) {
    RecordingReaderDelegate delegate;
    auto reader =
        CreateFileReader(MakeRequest(dir.File("data"), auto_continue), looper.looper(), &delegate);
    reader->Start();
    reader->Close();
    reader->Close();  // a second cancel does nothing
    reader->Read();
    looper.RunSync([] {});
    looper.RunSync([] {});
    reader.reset();
    looper.RunSync([] {});
    EXPECT_TRUE(delegate.events().empty());
  }
  // A read that was in flight at Close may still hold the descriptor a moment.
  bool closed = false;
  for (int i = 0; i < 6000 && !(closed = ExclusiveOpenSucceeds(dir.File("data"))); ++i) {
    looper.RunSync([] { usleep(10000); });
  }
  EXPECT_TRUE(closed);
}

TEST(FileReaderTest, SecondStartAndReadsInFlightAreIgnored) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("data"), Pattern(2 * 65536));
  hbtest::LogCapture log;
  RunningLooper looper;
  RecordingReaderDelegate delegate;
  auto reader = CreateFileReader(MakeRequest(dir.File("data"), false), looper.looper(), &delegate);
  reader->Start();
  reader->Start();
  ASSERT_TRUE(delegate.WaitForEvents(1));
  {
    hbtest::ThreadPoolBlocker blocker(looper);
    reader->Read();
    reader->Read();  // the first one's read is still queued behind the blockers
    looper.RunSync([] {});
  }
  ASSERT_TRUE(delegate.WaitForEvents(2));
  looper.RunSync([] {});
  EXPECT_EQ(delegate.events(), (Events{"start 131072", "data 65536"}));
  EXPECT_TRUE(log.Contains(3, "Start called again"));
  EXPECT_TRUE(log.Contains(3, "Read while a read is in flight"));
  reader->Read();
  ASSERT_TRUE(delegate.WaitForEnd());
  EXPECT_EQ(delegate.events(), (Events{"start 131072", "data 65536", "data 65536", "end 0 "}));
}

TEST(FileReaderTest, WithoutAnEventLoopStartPostsNothing) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("data"), "abc");
  hbtest::LogCapture log;
  RecordingReaderDelegate delegate;
  auto reader = CreateFileReader(MakeRequest(dir.File("data"), true), nullptr, &delegate);
  reader->Start();
  reader->Read();
  reader.reset();
  EXPECT_TRUE(delegate.events().empty());
  EXPECT_TRUE(log.Contains(1, "FileReader::Start refused"));
}

TEST(FileReaderTest, DestructorClosesAFileWhoseCloseTaskTheQuittingLooperDropped) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("data"), Pattern(100));
  hbtest::LogCapture log;
  RunningLooper looper;
  RecordingReaderDelegate delegate;
  auto reader = CreateFileReader(MakeRequest(dir.File("data"), false), looper.looper(), &delegate);
  reader->Start();
  ASSERT_TRUE(delegate.WaitForEvents(1));
  looper.Stop();
  EXPECT_FALSE(ExclusiveOpenSucceeds(dir.File("data")));
  reader.reset();
  EXPECT_TRUE(log.Contains(1, "file_handle_ = "));
  EXPECT_TRUE(ExclusiveOpenSucceeds(dir.File("data")));
}

TEST(FileReaderLooperSetTest, ReadsOnTheFileLooperAndRefusesLoopersWithoutAnEventLoop) {
  using base::threading::LooperThread;
  hbtest::TempDir dir;
  const std::string path = dir.File("data");
  hbtest::WriteFile(path, Pattern(65537));
  hbtest::LogCapture log;
  {
    RecordingReaderDelegate delegate;
    auto reader = CreateFileReader(MakeRequest(path, true), LooperThread::FileLooper(), &delegate);
    reader->Start();
    EXPECT_TRUE(delegate.events().empty());
    EXPECT_TRUE(log.Contains(1, "FileReader::Start refused: looper empty has no event loop"));
  }
  LooperThread::InitializeLoopers("filejobs");
  {
    RecordingReaderDelegate delegate;
    auto reader = CreateFileReader(MakeRequest(path, true), LooperThread::MainLooper(), &delegate);
    reader->Start();
    reader->Read();
    EXPECT_TRUE(log.Contains(1, "FileReader::Start refused: looper main has no event loop"));
    EXPECT_TRUE(log.Contains(1, "FileReader::Read refused: looper main has no event loop"));
    EXPECT_TRUE(delegate.events().empty());
  }
  {
    RecordingReaderDelegate delegate;
    auto reader = CreateFileReader(MakeRequest(path, true), LooperThread::FileLooper(), &delegate);
    EXPECT_EQ(ReadToEnd(*reader, delegate, true),
              (Events{"start 65537", "data 65536", "data 1", "end 0 "}));
    const long file_thread = std::stol(LooperThread::LooperThreadById(4)->ThreadId());
    EXPECT_EQ(delegate.threads(), std::set<long>{file_thread});
  }
  LooperThread::UnInitializeLoopers();
}

TEST(FileReaderTest, WrapperWithAnEmptySlotDoesNothing) {
  FileReaderWrapper wrapper(nullptr);
  wrapper.Start();
  wrapper.Read();
  wrapper.Close();
}

// ---- Exclusive opening against another process (util-linux flock) ----

// `flock` holding an exclusive lock on a file until its standard input closes.
class LockHolderProcess {
 public:
  explicit LockHolderProcess(const std::string& path) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {"flock", "-x", "-n", path, "-c", "echo locked; read line"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "flock", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    char text[16] = {};
    ssize_t n = read(out[0], text, sizeof(text) - 1);
    locked_ = n > 0 && std::string(text, n) == "locked\n";
    close(out[0]);
  }
  ~LockHolderProcess() {
    if (to_child_ >= 0) close(to_child_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  bool locked_ = false;
};

// Exit status of `flock -x -n path true`: 0 when it got the lock, 1 when not.
int FlockProbe(const std::string& path) {
  std::vector<std::string> args = {"flock", "-x", "-n", path, "true"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "flock", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileReaderExclusiveTest, ExclusiveReaderIsKeptOutByAnotherProcessAndKeepsItOut) {
  hbtest::TempDir dir;
  const std::string path = dir.File("data");
  hbtest::WriteFile(path, Pattern(10));
  RunningLooper looper;
  {
    LockHolderProcess holder(path);
    ASSERT_TRUE(holder.locked());
    RecordingReaderDelegate exclusive_delegate;
    auto exclusive =
        CreateFileReader(MakeRequest(path, true), looper.looper(), &exclusive_delegate);
    EXPECT_EQ(ReadToEnd(*exclusive, exclusive_delegate, true),
              Events{"end 1 EBUSY(resource busy or locked)"});
    // Plain opens take no lock, so a sharing reader still reads.
    RecordingReaderDelegate shared_delegate;
    auto shared =
        CreateFileReader(MakeRequest(path, true, false), looper.looper(), &shared_delegate);
    EXPECT_EQ(ReadToEnd(*shared, shared_delegate, true), (Events{"start 10", "data 10", "end 0 "}));
  }

  RecordingReaderDelegate delegate;
  auto reader = CreateFileReader(MakeRequest(path, false), looper.looper(), &delegate);
  reader->Start();
  ASSERT_TRUE(delegate.WaitForEvents(1));
  EXPECT_EQ(delegate.events(), Events{"start 10"});
  EXPECT_EQ(FlockProbe(path), 1) << "the open reader keeps exclusive openers out";
  reader->Close();
  looper.RunSync([] {});
  EXPECT_EQ(FlockProbe(path), 0) << "closed on the looper";
}

}  // namespace
}  // namespace base::file
