// test-label: threading
#include "core/file/dir_cleaner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>

#include "core/threading/looper_thread.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

namespace base::file {
namespace {

using base::threading::LooperThread;
constexpr int64_t kMiB = 1024 * 1024;

// Callbacks arrive on the file looper while the test reads on its own thread, so found and kinds
// are written under the mutex, and the finish goes through a Recorder the test can wait on. Fill
// in actions and on_found before Start, because the looper reads them from the first file on.
class RecordingDelegate : public DirCleaner::Delegate {
 public:
  void OnFileFound(DirCleaner* cleaner, const char* name, int32_t kind, int32_t* action) override {
    std::lock_guard<std::mutex> lock(mutex);
    found.push_back(name);
    kinds[name] = kind;
    // One call on a wrong thread turns this false for good; later calls cannot set it back.
    on_looper = on_looper && LooperThread::IsCurrentLooper(LooperThread::FileLooper());
    auto it = actions.find(name);
    // For a name not in actions, *action stays as the cleaner set it, so its default applies.
    if (it != actions.end()) *action = it->second;
    // The hook runs with the mutex held, so it must not lock the mutex itself.
    if (on_found) on_found(cleaner);
  }
  void OnCleanFinished(DirCleaner*, std::vector<std::string> r,
                       std::vector<std::string> f) override {
    finishes.Add({std::move(r), std::move(f)});
  }
  bool WaitForFinish(size_t count = 1) { return finishes.WaitForCount(count); }
  // What the first finish reported.
  std::vector<std::string> removed() const { return finishes.values().at(0).removed; }
  // at(0) throws while nothing has finished, so tests assert WaitForFinish first. A second finish
  // is not visible through these two.
  std::vector<std::string> failed() const { return finishes.values().at(0).failed; }

  struct Finish {
    std::vector<std::string> removed, failed;
  };
  hbtest::Recorder<Finish> finishes;
  std::mutex mutex;
  std::map<std::string, int32_t> actions;
  std::function<void(DirCleaner*)> on_found;
  std::vector<std::string> found;
  std::map<std::string, int32_t> kinds;
  bool on_looper = true;
};

class DirCleanerTest : public ::testing::Test {
 protected:
  void SetUp() override { LooperThread::InitializeLoopers("cl"); }
  // Runs after the test body, so the body's cleaners and delegates are already destroyed when the
  // loopers go.
  void TearDown() override { LooperThread::UnInitializeLoopers(); }

  // A sparse file of the size, modified the given seconds after 2024-01-01.
  void MakeFile(const std::string& name, int64_t size, int64_t age_rank, long nsec = 0) {
    std::string path = tree_.Path("dir/" + name);
    tree_.Put("dir/" + name, "");
    // Extending an empty file writes no data, so tens of MiB cost next to nothing.
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    // Access and modification time get the same value. A higher rank is newer: rank 1 is older
    // than rank 3.
    timespec times[2] = {{1704067200 + age_rank, nsec}, {1704067200 + age_rank, nsec}};
    // Must follow truncate, which would itself set the modification time to now.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  std::unique_ptr<DirCleaner> Make(RecordingDelegate& delegate, int64_t budget = 52428800,
                                   const std::string& dir = "dir") {
    // The default budget of 52428800 is 50 MiB. The cleaner gets the delegate as a raw pointer, so
    // tests declare the delegate first and it is destroyed last.
    auto request = std::make_unique<DirCleaner::Request>();
    request->clean_dir = tree_.Path(dir);
    request->max_total_size = budget;
    return CreateDirCleaner(std::move(request), &delegate, LooperThread::FileLooper());
  }
  bool Exists(const std::string& name) {
    return std::filesystem::exists(tree_.Path("dir/" + name));
  }

  hbtest::FixtureTree tree_;
};

TEST_F(DirCleanerTest, SizeBudgetRemovesOldestFirst) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    int64_t budget;
    Names removed;
  } cases[] = {
      {"default budget: the oldest goes", 52428800, {"old30"}},
      {"budget 0: all, oldest first", 0, {"old30", "mid20", "new10"}},
      {"total exactly the budget: nothing", 60 * kMiB, {}},
      {"negative budget: a huge unsigned number", -1, {}},
  };
  // Each case starts from 30 + 20 + 10 = 60 MiB. With a budget of 50, dropping old30 leaves 30 and
  // the rest stay. A budget of 60 removes nothing, so the total must exceed the budget, not just
  // reach it. As a 64-bit unsigned number -1 is the largest value, which no total exceeds.
  for (const Case& c : cases) {
    // Clears what the last case left, so that no survivor counts towards this total.
    tree_.Remove("dir");
    MakeFile("old30", 30 * kMiB, 1);
    MakeFile("mid20", 20 * kMiB, 2);
    MakeFile("new10", 10 * kMiB, 3);
    RecordingDelegate delegate;
    auto cleaner = Make(delegate, c.budget);
    cleaner->Start();
    ASSERT_TRUE(delegate.WaitForFinish()) << c.what;
    // Compares vectors, so the order of removal counts as well as the names.
    EXPECT_EQ(delegate.removed(), c.removed) << c.what;
    EXPECT_TRUE(delegate.failed().empty()) << c.what;
    EXPECT_TRUE(delegate.on_looper) << c.what;
    for (const std::string& name : c.removed) EXPECT_FALSE(Exists(name)) << c.what;
  }
}

TEST_F(DirCleanerTest, TiesBreakBySizeThenName) {
  MakeFile("b_small", 1 * kMiB, 5);
  // First by name but larger than the other two of rank 5. Its removal after them shows that size
  // is compared before name; b_small and c_same are equal in size, so only the name orders them.
  MakeFile("a_big", 2 * kMiB, 5);
  MakeFile("c_same", 1 * kMiB, 5);
  MakeFile("newest", 1 * kMiB, 9);
  RecordingDelegate delegate;
  auto cleaner = Make(delegate, 2 * kMiB);
  cleaner->Start();
  ASSERT_TRUE(delegate.WaitForFinish());
  // 5 MiB in all: b_small (1), c_same (1), then a_big (2) brings it to 1 MiB.
  EXPECT_EQ(delegate.removed(), (std::vector<std::string>{"b_small", "c_same", "a_big"}));
  EXPECT_TRUE(Exists("newest"));
}

TEST_F(DirCleanerTest, ActionsDeleteLeaveAndFailByName) {
  MakeFile("delete_me", 10, 1);
  MakeFile("keep_me", 10, 2);
  tree_.MakeDir("dir/subdir");
  hbtest::LogCapture capture;
  RecordingDelegate delegate;
  // The files hold 20 bytes, far below the default budget, so what goes here goes because of its
  // action and not its size.
  delegate.actions = {
      {"delete_me", DirCleaner::kDelete}, {"keep_me", 2}, {"subdir", DirCleaner::kDelete}};
  auto cleaner = Make(delegate);
  cleaner->Start();
  ASSERT_TRUE(delegate.WaitForFinish());
  EXPECT_EQ(delegate.removed(), std::vector<std::string>{"delete_me"});
  // The directory is empty and still cannot be deleted: it is reported as failed, and the run goes
  // on to its finish.
  EXPECT_EQ(delegate.failed(), std::vector<std::string>{"subdir"});
  EXPECT_TRUE(Exists("keep_me"));
  EXPECT_EQ(delegate.kinds["subdir"], 2);
  EXPECT_TRUE(capture.Contains(3, "remove file[" + tree_.Path("dir/subdir") + "] error:"));
}

TEST_F(DirCleanerTest, LinkIsCountedByItselfAndItsTargetSurvives) {
  hbtest::FixtureTree outside;
  outside.Put("big", "");
  ASSERT_EQ(truncate(outside.Path("big").c_str(), 100 * kMiB), 0);
  // The link is made directly with symlink, which needs its parent directory to exist.
  tree_.MakeDir("dir");
  ASSERT_EQ(symlink(outside.Path("big").c_str(), tree_.Path("dir/link").c_str()), 0);
  MakeFile("small", 10, 1);
  RecordingDelegate delegate;
  auto cleaner = Make(delegate, 1 * kMiB);  // a followed link would pass the budget
  cleaner->Start();
  ASSERT_TRUE(delegate.WaitForFinish());
  EXPECT_TRUE(delegate.removed().empty());
  // The kind is that of the link itself, not of the file it points to.
  EXPECT_EQ(delegate.kinds["link"], 3);
  EXPECT_EQ(std::filesystem::file_size(outside.Path("big")), static_cast<uintmax_t>(100 * kMiB));

  // A new delegate, because removed() on the first one would go on showing the first run.
  RecordingDelegate deleting;
  deleting.actions = {{"link", DirCleaner::kDelete}};
  auto second = Make(deleting);
  second->Start();
  ASSERT_TRUE(deleting.WaitForFinish());
  EXPECT_EQ(deleting.removed(), std::vector<std::string>{"link"});
  // Deleting the link must take away only the link; the target outside the directory stays.
  EXPECT_TRUE(std::filesystem::exists(outside.Path("big")));
}

TEST_F(DirCleanerTest, EmptyAndMissingDirectories) {
  tree_.MakeDir("empty");
  for (const char* dir : {"empty", "missing"}) {
    hbtest::LogCapture capture;
    RecordingDelegate delegate;
    // With a budget of 0 any file found would be removed, so empty results mean that nothing was
    // listed.
    auto cleaner = Make(delegate, 0, dir);
    cleaner->Start();
    ASSERT_TRUE(delegate.WaitForFinish()) << dir;
    EXPECT_TRUE(delegate.removed().empty()) << dir;
    EXPECT_TRUE(delegate.failed().empty()) << dir;
    // Both directories end with a normal, empty finish. The log line is the only difference:
    // expected for the missing one, and expected to be absent for the empty one.
    EXPECT_EQ(capture.Contains(3, "list dir[" + tree_.Path(dir) + "] error:"),
              std::string(dir) == "missing");
  }
}

TEST_F(DirCleanerTest, StopInsideOnFileFoundEndsEverything) {
  for (int i = 0; i < 5; ++i) MakeFile("f" + std::to_string(i), 10, i);
  RecordingDelegate delegate;
  delegate.on_found = [](DirCleaner* cleaner) { cleaner->Stop(); };
  // A budget of 0 would remove all five files if the run went on after Stop.
  auto cleaner = Make(delegate, 0);
  cleaner->Start();
  std::promise<void> done;
  // No finish will come to wait for, so the test queues a task of its own and waits until the
  // looper has reached it.
  LooperThread::FileLooper()->PostRunnable([&] { done.set_value(); }, 0);
  done.get_future().wait();
  // The listing runs on libuv's workers; give it every chance to go wrong.
  for (int i = 0; i < 3; ++i) {
    std::promise<void> again;
    LooperThread::FileLooper()->PostRunnable([&] { again.set_value(); }, 0);
    again.get_future().wait();
  }
  // Without a finish to wait on, the lock is what orders this read after the looper's writes.
  std::lock_guard<std::mutex> lock(delegate.mutex);
  // At most one, not exactly one: the listing may not have reported anything by now.
  EXPECT_LE(delegate.found.size(), 1u);
  EXPECT_TRUE(delegate.finishes.empty());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Exists("f" + std::to_string(i)));
}

TEST_F(DirCleanerTest, StartAgainListsAgain) {
  MakeFile("a", 10, 1);
  RecordingDelegate delegate;
  auto cleaner = Make(delegate);
  cleaner->Start();
  ASSERT_TRUE(delegate.WaitForFinish());
  cleaner->Start();
  ASSERT_TRUE(delegate.WaitForFinish(2));
  // The file survives the first run, being within the budget, so a fresh listing finds it a second
  // time.
  EXPECT_EQ(delegate.found, (std::vector<std::string>{"a", "a"}));
}

}  // namespace
}  // namespace base::file
