// test-label: threading
#include "core/file/dir_copyer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "core/threading/looper_thread.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

namespace base::file {
namespace {

using base::threading::LooperThread;

// The arguments of one progress callback, copied so that the test can compare them after the run.
struct Progress {
  std::string source, target;
  unsigned total, done;
  bool ok;
};

// Records each callback and checks that it runs on the expected looper. The test thread waits on
// the recorders and reads the atomics. Set both hooks before Start, since the callbacks read them
// on the looper.
class RecordingDelegate : public DirCopyer::Delegate {
 public:
  explicit RecordingDelegate(std::shared_ptr<base::threading::Looper> expected)
      : expected_(std::move(expected)) {}
  void OnDirCopyBegin() override {
    if (on_any) on_any();
    CheckThread();
    began++;
  }
  void OnDirCopyProgress(const std::string& s, const std::string& t, unsigned total, unsigned done,
                         bool ok) override {
    // The hook runs before the call is recorded, so its effect is in place by the time a waiting
    // test wakes.
    if (on_progress) on_progress();
    CheckThread();
    progress.Add({s, t, total, done, ok});
  }
  void OnDirCopyEnd(const DirCopyer::Response* response) override {
    if (on_any) on_any();
    CheckThread();
    // Stores a copy, so the test does not depend on how long the response lives after the
    // callback.
    ends.Add(*response);
  }
  bool WaitForEnd(size_t count = 1) { return ends.WaitForCount(count); }
  void CheckThread() {
    // Only ever set, never cleared, so a single call on the wrong looper fails the test.
    if (!LooperThread::IsCurrentLooper(expected_)) wrong_thread = true;
  }

  std::atomic<int> began{0};
  hbtest::Recorder<Progress> progress;
  hbtest::Recorder<DirCopyer::Response> ends;
  std::atomic<bool> wrong_thread{false};
  std::function<void()> on_progress;
  std::function<void()> on_any;  // every callback but progress
  std::shared_ptr<base::threading::Looper> expected_;
};

class DirCopyerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LooperThread::InitializeLoopers("dc");
    // The counts in the tests come from this tree. Of the five files e.txt is empty and is not
    // copied, which leaves four. With the extension txt there are three: a, c and d. Without
    // recursion there are two: a.txt and b.png.
    tree_.Put("src/a.txt", "aaa");
    tree_.Put("src/b.png", "bbbbb");
    tree_.Put("src/e.txt", "");
    tree_.Put("src/sub/c.txt", "cccc");
    tree_.Put("src/sub/deeper/d.txt", "dd");
  }
  void TearDown() override { LooperThread::UnInitializeLoopers(); }

  // Extensions are written without the dot, and an empty set lets all of them through.
  std::unique_ptr<DirCopyer::Request> MakeRequest(std::unordered_set<std::string> ext = {},
                                                  bool recursive = true) {
    auto request = std::make_unique<DirCopyer::Request>();
    request->source_dir = tree_.Path("src");
    request->target_dir = tree_.Path("dst");
    request->extensions = std::move(ext);
    request->recursive = recursive;
    return request;
  }
  // Everything queued on the looper before has run.
  static void Drain(const std::shared_ptr<base::threading::Looper>& looper) {
    // Blocks until the looper gets to the posted task, so it must not be called on that looper's
    // own thread, which would wait for itself.
    std::promise<void> done;
    looper->PostRunnable([&] { done.set_value(); }, 0);
    done.get_future().wait();
  }

  hbtest::FixtureTree tree_;
};

TEST_F(DirCopyerTest, ExtensionsAndBreadthFirstOrderOnTheNotifyLooper) {
  // Work goes to the file looper and callbacks to the worker looper; using two different ones
  // shows that the notify looper is respected.
  RecordingDelegate delegate(LooperThread::WorkerLooper());
  auto copier = CreateDirCopyer(MakeRequest({"txt"}), &delegate, LooperThread::FileLooper(),
                                LooperThread::WorkerLooper());
  copier->Start();
  ASSERT_TRUE(delegate.WaitForEnd());
  EXPECT_FALSE(delegate.wrong_thread);
  EXPECT_EQ(delegate.began.load(), 1);
  const std::vector<Progress> progress = delegate.progress.values();
  ASSERT_EQ(progress.size(), 3u);
  // Files come level by level: src first, then sub, then sub/deeper.
  EXPECT_EQ(progress[0].source, tree_.Path("src/a.txt"));
  EXPECT_EQ(progress[1].target, tree_.Path("dst/sub/c.txt"));
  EXPECT_EQ(progress[2].target, tree_.Path("dst/sub/deeper/d.txt"));
  for (unsigned i = 0; i < 3; ++i) {
    // The total is already 3 at the first progress call, so all files are collected before the
    // first is reported. The done count includes the file being reported: 1, 2, 3.
    EXPECT_EQ(progress[i].total, 3u);
    EXPECT_EQ(progress[i].done, i + 1);
    EXPECT_TRUE(progress[i].ok);
  }
  const DirCopyer::Response end = delegate.ends.values()[0];
  EXPECT_EQ(end.result_code, 0u);
  EXPECT_EQ(end.total_count, 3u);
  EXPECT_EQ(end.done_count, 3u);
  EXPECT_EQ(end.target_dir, tree_.Path("dst"));
  EXPECT_EQ(hbtest::ReadFile(tree_.Path("dst/sub/deeper/d.txt")), "dd");
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("dst/b.png")));
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("dst/e.txt")));  // empty files are not copied
}

TEST_F(DirCopyerTest, NotRecursiveAndAllExtensionsOnTheWorkLooper) {
  // Longer than the new content "aaa", so a target that was not cut to length would show a
  // leftover tail.
  hbtest::WriteFile(tree_.Path("dst/a.txt"), "old content to overwrite");
  // The copier below gets no notify looper, so its callbacks are expected on the work looper.
  RecordingDelegate delegate(LooperThread::FileLooper());
  auto copier =
      CreateDirCopyer(MakeRequest({}, false), &delegate, LooperThread::FileLooper(), nullptr);
  copier->Start();
  ASSERT_TRUE(delegate.WaitForEnd());
  EXPECT_FALSE(delegate.wrong_thread);
  const DirCopyer::Response end = delegate.ends.values()[0];
  EXPECT_EQ(end.total_count, 2u);  // a.txt and b.png
  EXPECT_EQ(end.result_code, 0u);
  EXPECT_EQ(hbtest::ReadFile(tree_.Path("dst/a.txt")), "aaa");
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("dst/sub")));
}

TEST_F(DirCopyerTest, SymbolicLinksAreNeitherFollowedNorCopied) {
  hbtest::FixtureTree outside;
  outside.Put("secret/s.txt", "outside");
  ASSERT_EQ(symlink(outside.Path("secret").c_str(), tree_.Path("src/linkdir").c_str()), 0);
  ASSERT_EQ(symlink(outside.Path("secret/s.txt").c_str(), tree_.Path("src/link.txt").c_str()), 0);
  RecordingDelegate delegate(LooperThread::FileLooper());
  auto copier = CreateDirCopyer(MakeRequest(), &delegate, LooperThread::FileLooper(), nullptr);
  copier->Start();
  ASSERT_TRUE(delegate.WaitForEnd());
  // a.txt, b.png, c.txt and d.txt. Following the links would add link.txt and linkdir/s.txt and
  // make it 6.
  EXPECT_EQ(delegate.ends.values()[0].total_count, 4u);
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("dst/link.txt")));
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("dst/linkdir")));
}

TEST_F(DirCopyerTest, MissingEmptyAndBlankSources) {
  // A missing source counts as one with no files: it begins and ends with result 0. A blank path
  // is refused before the begin callback, so began stays 0, yet the end callback still comes, with
  // result 1.
  struct Case {
    const char* what;
    std::string source, target;
    uint32_t result, total;
    int began;
  } cases[] = {
      {"missing source behaves as empty", tree_.Path("nope"), tree_.Path("dst"), 0, 0, 1},
      {"empty source directory", tree_.Path("emptydir"), tree_.Path("dst"), 0, 0, 1},
      {"blank source ends with result 1", "", tree_.Path("dst"), 1, 0, 0},
      {"blank target ends with result 1", tree_.Path("src"), "", 1, 0, 0},
  };
  tree_.MakeDir("emptydir");
  for (const Case& c : cases) {
    RecordingDelegate delegate(LooperThread::FileLooper());
    // Built by hand rather than with MakeRequest, so that the paths vary and the other fields keep
    // their defaults.
    auto request = std::make_unique<DirCopyer::Request>();
    request->source_dir = c.source;
    request->target_dir = c.target;
    auto copier =
        CreateDirCopyer(std::move(request), &delegate, LooperThread::FileLooper(), nullptr);
    copier->Start();
    ASSERT_TRUE(delegate.WaitForEnd()) << c.what;
    const DirCopyer::Response end = delegate.ends.values()[0];
    EXPECT_EQ(end.result_code, c.result) << c.what;
    EXPECT_EQ(end.total_count, c.total) << c.what;
    EXPECT_EQ(end.done_count, 0u) << c.what;
    EXPECT_EQ(delegate.began.load(), c.began) << c.what;
  }
}

TEST_F(DirCopyerTest, VanishedFileIsSkippedAndCounted) {
  // With no notify looper the hook below runs on the work looper, so d.txt, last in order, is gone
  // before its turn. The hook's second call finds nothing to remove, which std::filesystem::remove
  // does not treat as an error.
  RecordingDelegate delegate(LooperThread::FileLooper());
  // The first copy's progress removes a file collected for later.
  delegate.on_progress = [&] { std::filesystem::remove(tree_.Path("src/sub/deeper/d.txt")); };
  auto copier =
      CreateDirCopyer(MakeRequest({"txt"}), &delegate, LooperThread::FileLooper(), nullptr);
  copier->Start();
  ASSERT_TRUE(delegate.WaitForEnd());
  const DirCopyer::Response end = delegate.ends.values()[0];
  // One lost file makes the result 1 but does not end the run: c.txt is still copied. The total
  // stays at the 3 collected, done stops at 2, and the lost file gets no progress call.
  EXPECT_EQ(end.result_code, 1u);
  EXPECT_EQ(end.total_count, 3u);
  EXPECT_EQ(end.done_count, 2u);
  EXPECT_EQ(delegate.progress.size(), 2u);
}

TEST_F(DirCopyerTest, SecondStartWhileRunningIsIgnored) {
  RecordingDelegate delegate(LooperThread::FileLooper());
  auto copier = CreateDirCopyer(MakeRequest(), &delegate, LooperThread::FileLooper(), nullptr);
  copier->Start();
  copier->Start();
  ASSERT_TRUE(delegate.WaitForEnd());
  // Gives a wrongly accepted second run the chance to show itself before the counts are read.
  Drain(LooperThread::FileLooper());
  EXPECT_EQ(delegate.ends.size(), 1u);
  EXPECT_EQ(delegate.began.load(), 1);
  copier->Start();  // a finished copier runs again
  ASSERT_TRUE(delegate.WaitForEnd(2));
}

TEST_F(DirCopyerTest, CancelFromAnotherThreadStopsEveryCallback) {
  // More files make the copy longer, so that Cancel has a chance to land in the middle of it.
  for (int i = 0; i < 40; ++i) tree_.Put("src/many/f" + std::to_string(i) + ".txt", "x");
  for (int round = 0; round < 30; ++round) {
    RecordingDelegate delegate(LooperThread::WorkerLooper());
    // Both are declared before the copier and captured by reference, so they outlive it within
    // each round.
    std::atomic<bool> cancelled{false};
    std::atomic<int> after_cancel{0};
    delegate.on_progress = [&] {
      if (cancelled) after_cancel++;
    };
    // Begin and end share the progress hook, so all three callbacks are watched.
    delegate.on_any = delegate.on_progress;
    auto copier = CreateDirCopyer(MakeRequest(), &delegate, LooperThread::FileLooper(),
                                  LooperThread::WorkerLooper());
    copier->Start();
    // Every third round gives up the processor first, which varies how far the copy is when Cancel
    // comes.
    if (round % 3 == 1) std::this_thread::yield();
    copier->Cancel();
    // Set only once Cancel has returned. A callback that sees true therefore ran past that point,
    // which is what Cancel must prevent.
    cancelled = true;
    // Twice round both loopers: work on one can post to the other, and one pass could miss what
    // that sets off.
    Drain(LooperThread::FileLooper());
    Drain(LooperThread::WorkerLooper());
    Drain(LooperThread::FileLooper());
    Drain(LooperThread::WorkerLooper());
    EXPECT_EQ(after_cancel.load(), 0);
    // The copy may have finished before Cancel, so one end is allowed.
    EXPECT_LE(delegate.ends.size(), 1u);
  }
}

}  // namespace
}  // namespace base::file
