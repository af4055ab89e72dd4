// test-label: threading
// Stack dumps of real threads of this process: one blocked in a known
// function, one spinning, one too deep, the caller itself, and threads that
// cannot be dumped.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/trace/stack_trace_win.h"
#include "common/trace/thread_checker.h"
#include "platform/debug_help.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#if defined(__SANITIZE_THREAD__)
#define HB_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HB_UNDER_TSAN 1
#endif
#endif

// Known functions the dumps must name. Outside any namespace and never
// inlined, so their symbols are plain to find.
__attribute__((noinline)) void HbTestBlockedInPipePoll(int fd, std::atomic<pid_t>* tid) {
  tid->store(gettid());
  // poll first: ThreadSanitizer hands signals over at once only inside the
  // calls it treats as blocking, and poll is one of them.
  pollfd wait = {fd, POLLIN, 0};
  while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
  }
  char byte;
  while (read(fd, &byte, 1) < 0 && errno == EINTR) {
  }
  asm volatile("" ::: "memory");  // keeps the read from being a tail call
}

__attribute__((noinline)) void HbTestSpinInLoop(int* stop, std::atomic<pid_t>* tid) {
  tid->store(gettid());
  while (__atomic_load_n(stop, __ATOMIC_RELAXED) == 0) {
  }
}

// One real frame per level, also when optimised: the volatile read after the
// call is a side effect the compiler must keep in order, so it can neither
// turn the recursion into a loop nor fold the frames together.
__attribute__((noinline)) int HbTestRecurse(int depth, int fd, std::atomic<pid_t>* tid) {
  volatile int level = depth;
  if (depth == 0) {
    HbTestBlockedInPipePoll(fd, tid);
    return level;
  }
  int below = HbTestRecurse(depth - 1, fd, tid);
  return below + level;
}

namespace base::trace {
namespace {

using hbtest::ReadFile;

struct Dump {
  std::string thread_name;
  std::vector<std::string> frames;
};

// Parses a dump file, checking every byte of its layout on the way.
std::vector<Dump> ParseDumps(const std::string& text) {
  static const std::regex kDump(
      "Thread:([^\\n]*) \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Stack Frames:>{18}\\n"
      "((?:[^\\n]+\\n)*)\\n={36}Print Thread Stack total cost \\d+ ms\\.\\n\\n\\n");
  static const std::regex kFrame(
      "(\\d+) (.+) \\[0x(?:0|[1-9a-f][0-9a-f]*)\\+(?:0|[1-9a-f][0-9a-f]*)\\]"
      "(?: \\(.+:[1-9]\\d*\\))?");
  std::vector<Dump> dumps;
  size_t consumed = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kDump);
       it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(static_cast<size_t>(it->position()), consumed) << "bytes between dumps";
    consumed = it->position() + it->length();
    Dump dump;
    dump.thread_name = (*it)[1];
    std::istringstream lines((*it)[2]);
    std::string line;
    while (std::getline(lines, line)) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(line, m, kFrame)) << line;
      EXPECT_EQ(m[1], std::to_string(dump.frames.size())) << line;
      dump.frames.push_back(line);
    }
    dumps.push_back(std::move(dump));
  }
  EXPECT_EQ(consumed, text.size()) << "trailing bytes in the dump file:\n" << text;
  return dumps;
}

// The first frame holding `name`, or -1.
int FrameOf(const Dump& dump, const std::string& name) {
  for (size_t i = 0; i < dump.frames.size(); ++i) {
    if (dump.frames[i].find(" " + name) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

char ThreadState(pid_t tid) {
  std::string stat = ReadFile("/proc/self/task/" + std::to_string(tid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

// A thread parked in a pipe read (sleeping in the kernel) until released.
class PipeBlockedThread {
 public:
  explicit PipeBlockedThread(int depth = 0) {
    EXPECT_EQ(pipe(fds_), 0);
    thread_ = std::thread([this, depth] {
      if (depth == 0) {
        HbTestBlockedInPipePoll(fds_[0], &tid_);
      } else {
        HbTestRecurse(depth, fds_[0], &tid_);
      }
    });
    EXPECT_TRUE(
        hbtest::WaitUntil([this] { return tid_.load() != 0 && ThreadState(tid_.load()) == 'S'; }));
  }
  ~PipeBlockedThread() {
    EXPECT_EQ(write(fds_[1], "x", 1), 1);
    thread_.join();
    close(fds_[0]);
    close(fds_[1]);
  }
  pid_t tid() const { return tid_.load(); }

 private:
  int fds_[2] = {-1, -1};
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
};

pid_t ReapedChildPid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// Dumps that must succeed get an answer wait a loaded machine can meet; the
// 1 s default is what the library keeps, and one test shortens it on purpose.
class GenerousAnswerWait : public ::testing::Environment {
 public:
  void SetUp() override { platform::debughelp::SetThreadAnswerTimeoutMs(60000); }
};
const ::testing::Environment* const kGenerousAnswerWait =
    ::testing::AddGlobalTestEnvironment(new GenerousAnswerWait);

TEST(StackTraceTest, NamesTheFunctionAnotherThreadIsBlockedIn) {
  hbtest::TempDir dir;
  std::string path = dir.File("stack.txt");
  PipeBlockedThread blocked;
  TraceThreadStack(getpid(), blocked.tid(), path, "reader");
  std::vector<Dump> dumps = ParseDumps(ReadFile(path));
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].thread_name, "reader");
  int at = FrameOf(dumps[0], "HbTestBlockedInPipePoll");
  // Frame 0 is the system call itself; the known function follows closely.
  EXPECT_GE(at, 0) << ReadFile(path);
  EXPECT_LE(at, 12) << ReadFile(path);
}

TEST(StackTraceTest, FrameZeroIsTheFunctionAThreadSpinsIn) {
#ifdef HB_UNDER_TSAN
  GTEST_SKIP() << "ThreadSanitizer delivers signals only at its interceptors, so a thread "
                  "spinning in plain code never answers";
#endif
  hbtest::TempDir dir;
  std::string path = dir.File("stack.txt");
  int stop = 0;
  std::atomic<pid_t> tid{0};
  std::thread spinner([&] { HbTestSpinInLoop(&stop, &tid); });
  ASSERT_TRUE(hbtest::WaitUntil([&] { return tid.load() != 0; }));
  TraceThreadStack(getpid(), tid.load(), path, "spinner");
  __atomic_store_n(&stop, 1, __ATOMIC_RELAXED);
  spinner.join();
  std::vector<Dump> dumps = ParseDumps(ReadFile(path));
  ASSERT_EQ(dumps.size(), 1u);
  ASSERT_FALSE(dumps[0].frames.empty());
  EXPECT_EQ(FrameOf(dumps[0], "HbTestSpinInLoop"), 0) << ReadFile(path);
}

TEST(StackTraceTest, DeepStackStopsAfterFrame63) {
  hbtest::TempDir dir;
  std::string path = dir.File("stack.txt");
  PipeBlockedThread blocked(/*depth=*/100);
  TraceThreadStack(getpid(), blocked.tid(), path, "deep");
  std::vector<Dump> dumps = ParseDumps(ReadFile(path));
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].frames.size(), 64u);
  EXPECT_NE(dumps[0].frames.back().find("HbTestRecurse"), std::string::npos);
}

TEST(StackTraceTest, SelfDumpShowsTheCallerWithFileAndLine) {
  hbtest::TempDir dir;
  std::string path = dir.File("stack.txt");
  TraceThreadStack(getpid(), gettid(), path, "self");
  std::vector<Dump> dumps = ParseDumps(ReadFile(path));
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(FrameOf(dumps[0], "base::trace::InnerTraceThreadStack"), 0) << ReadFile(path);
  int body = FrameOf(dumps[0], "base::trace::(anonymous namespace)::StackTraceTest_Self");
  ASSERT_GE(body, 0) << ReadFile(path);
  EXPECT_NE(dumps[0].frames[body].find("stack_trace_test.cc:"), std::string::npos)
      << dumps[0].frames[body];
}

TEST(StackTraceTest, SuccessiveDumpsAppendInOrder) {
  hbtest::TempDir dir;
  std::string path = dir.File("stack.txt");
  PipeBlockedThread blocked;
  TraceThreadStack(getpid(), blocked.tid(), path, "first");
  TraceThreadStack(getpid(), gettid(), path, "second");
  std::vector<Dump> dumps = ParseDumps(ReadFile(path));
  ASSERT_EQ(dumps.size(), 2u);
  EXPECT_EQ(dumps[0].thread_name, "first");
  EXPECT_EQ(dumps[1].thread_name, "second");
}

TEST(StackTraceTest, ConcurrentDumpsDoNotInterleave) {
  hbtest::TempDir dir;
  std::string path = dir.File("stack.txt");
  PipeBlockedThread blocked;
  constexpr int kThreads = 4;
  constexpr int kDumps = 3;
  std::vector<std::thread> dumpers;
  for (int t = 0; t < kThreads; ++t) {
    dumpers.emplace_back([&, t] {
      for (int i = 0; i < kDumps; ++i) {
        // Half dump the blocked thread, half themselves.
        pid_t target = (t % 2 == 0) ? blocked.tid() : gettid();
        TraceThreadStack(getpid(), target, path, "t" + std::to_string(t));
      }
    });
  }
  for (auto& dumper : dumpers) dumper.join();
  std::vector<Dump> dumps = ParseDumps(ReadFile(path));
  ASSERT_EQ(dumps.size(), static_cast<size_t>(kThreads * kDumps));
  for (const Dump& dump : dumps) EXPECT_FALSE(dump.frames.empty());
}

TEST(StackTraceTest, ThreadThatDoesNotAnswerIsNotDumped) {
  hbtest::TempDir dir;
  std::string path = dir.File("stack.txt");
  platform::debughelp::SetThreadAnswerTimeoutMs(50);
  std::atomic<pid_t> tid{0};
  std::atomic<bool> release{false};
  std::thread deaf([&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, platform::debughelp::StackDumpSignal());
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    tid.store(gettid());
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(hbtest::WaitUntil([&] { return tid.load() != 0; }));
  hbtest::LogCapture capture;
  TraceThreadStack(getpid(), tid.load(), path, "deaf");
  release.store(true);
  deaf.join();
  EXPECT_FALSE(std::ifstream(path).good());
  EXPECT_FALSE(capture.Contains("failed"));
  // The slot is free again: the next dump works (with a wait a loaded
  // machine can meet).
  platform::debughelp::SetThreadAnswerTimeoutMs(60000);
  PipeBlockedThread blocked;
  TraceThreadStack(getpid(), blocked.tid(), path, "after");
  EXPECT_EQ(ParseDumps(ReadFile(path)).size(), 1u);
}

TEST(StackTraceTest, ThreadsThatCannotBeOpened) {
  hbtest::TempDir dir;
  std::string path = dir.File("stack.txt");
  pid_t gone = ReapedChildPid();
  struct Case {
    const char* what;
    pid_t pid;
    pid_t tid;
    std::string log;
  } cases[] = {
      {"missing process", gone, gone, "open process failed:" + std::to_string(gone)},
      {"missing thread", getpid(), gone, "open thread failed:" + std::to_string(gone)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hbtest::LogCapture capture;
    TraceThreadStack(c.pid, c.tid, path, "x");
    base::log::LogInfo found;
    bool seen = false;
    for (const auto& entry : capture.Entries()) {
      if (entry.message == c.log) {
        seen = true;
        found = entry;
      }
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(found.level, 3);
    EXPECT_EQ(found.function, "base::trace::TraceThreadStack");
    EXPECT_FALSE(std::ifstream(path).good());
  }
}

TEST(StackTraceTest, ThreadOfAnotherProcessIsNotDumped) {
  hbtest::TempDir dir;
  std::string path = dir.File("stack.txt");
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  hbtest::LogCapture capture;
  TraceThreadStack(child, child, path, "other");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(std::ifstream(path).good());
  EXPECT_TRUE(capture.Entries().empty());
}

TEST(ThreadCheckerTest, AnswersForTheCreatingThreadOnly) {
  HDThreadChecker on_a;
  bool on_b_answer = true;
  bool copy_on_b_answer = true;
  HDThreadChecker copy_made_on_b;
  std::thread b([&] {
    on_b_answer = on_a.IsCreationThreadCurrent();
    HDThreadChecker own;
    copy_made_on_b = own;
    copy_made_on_b = on_a;  // assigned on B, still A's
    copy_on_b_answer = copy_made_on_b.IsCreationThreadCurrent();
  });
  b.join();
  EXPECT_TRUE(on_a.IsCreationThreadCurrent());
  EXPECT_FALSE(on_b_answer);
  EXPECT_FALSE(copy_on_b_answer);
  EXPECT_TRUE(copy_made_on_b.IsCreationThreadCurrent());
}

}  // namespace
}  // namespace base::trace
