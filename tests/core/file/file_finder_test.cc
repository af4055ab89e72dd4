// The finder's listings of real directories on a looper thread of its own:
// entry kinds (files, directories, links, a fifo), the end marker after a
// refused entry, empty and missing directories, a file, repeated
// searches, Stop before the search step and from inside the callback.
// test-label: threading

#include "core/file/file_finder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/file/file_finder_impl.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/temp_dir.h"

namespace base::file {
namespace {

using hbtest::RunningLooper;
using Entry = std::pair<std::string, int32_t>;
using Entries = std::vector<Entry>;

// Collects what the callback is given; `answer` decides its return value.
class Recorder {
 public:
  FileFinder::Callback Callback() {
    return [this](FileFinder* finder, const char* name, int32_t kind) {
      std::function<bool(FileFinder*, const Entry&)> answer;
      Entry entry(name, kind);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
        owners_.insert(finder);
        threads_.insert(syscall(SYS_gettid));
        if (name[0] == '\0') ++ends_;
        cv_.notify_all();
        answer = answer_;
      }
      return answer ? answer(finder, entry) : true;
    };
  }
  void set_answer(std::function<bool(FileFinder*, const Entry&)> answer) { answer_ = answer; }
  bool WaitForEnds(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, hbtest::kLongWait, [&] { return ends_ >= count; });
  }
  Entries entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  std::set<FileFinder*> owners() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return owners_;
  }
  std::set<long> threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  Entries entries_;
  std::set<FileFinder*> owners_;
  std::set<long> threads_;
  int ends_ = 0;
  std::function<bool(FileFinder*, const Entry&)> answer_;
};

const Entry kEnd{"", 0};

// a and b files, c a directory (with a file inside, not listed), d a link,
// e a fifo.
void MakeTree(const hbtest::TempDir& dir) {
  hbtest::WriteFile(dir.File("a"), "1");
  hbtest::WriteFile(dir.File("b"), "22");
  ASSERT_EQ(mkdir(dir.File("c").c_str(), 0700), 0);
  hbtest::WriteFile(dir.File("c/inner"), "3");
  ASSERT_EQ(symlink("a", dir.File("d").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.File("e").c_str(), 0600), 0);
}

TEST(FileFinderTest, ListsEachEntryWithItsKindThenTheEndMarker) {
  hbtest::TempDir dir;
  MakeTree(dir);
  RunningLooper looper;
  Recorder recorder;
  auto finder = CreateFileFinder(looper.looper(), recorder.Callback());
  finder->Search(dir.path());
  ASSERT_TRUE(recorder.WaitForEnds(1));
  looper.RunSync([] {});
  Entries entries = recorder.entries();
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries.back(), kEnd);
  entries.pop_back();
  EXPECT_EQ(std::set<Entry>(entries.begin(), entries.end()),
            (std::set<Entry>{{"a", FileFinder::kFile},
                             {"b", FileFinder::kFile},
                             {"c", FileFinder::kDirectory},
                             {"d", FileFinder::kLink},
                             {"e", FileFinder::kOther}}));
  EXPECT_EQ(recorder.owners(), std::set<FileFinder*>{finder.get()});
  long looper_thread = 0;
  looper.RunSync([&] { looper_thread = syscall(SYS_gettid); });
  EXPECT_EQ(recorder.threads(), std::set<long>{looper_thread});
}

TEST(FileFinderTest, ACallbackThatDeclinesGetsNoFurtherEntryButTheEndMarker) {
  hbtest::TempDir dir;
  MakeTree(dir);
  RunningLooper looper;
  Recorder recorder;
  recorder.set_answer([](FileFinder*, const Entry&) { return false; });
  auto finder = CreateFileFinder(looper.looper(), recorder.Callback());
  finder->Search(dir.path());
  ASSERT_TRUE(recorder.WaitForEnds(1));
  looper.RunSync([] {});
  const Entries entries = recorder.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0].first, "");
  EXPECT_EQ(entries[1], kEnd);
}

// Declining at the last entry ends the walk there; the sanitizer build shows
// that every entry of the listing is freed all the same (many listings, so
// that a stale copy of one pointer cannot hide every leak).
TEST(FileFinderTest, DecliningAtTheLastEntryEndsTheListingAndLeaksNothing) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("a"), "1");
  hbtest::WriteFile(dir.File("b"), "2");
  RunningLooper looper;
  constexpr int kListings = 50;
  for (int i = 0; i < kListings; ++i) {
    Recorder recorder;
    int seen = 0;
    recorder.set_answer([&seen](FileFinder*, const Entry&) { return ++seen < 2; });
    auto finder = CreateFileFinder(looper.looper(), recorder.Callback());
    finder->Search(dir.path());
    ASSERT_TRUE(recorder.WaitForEnds(1));
    looper.RunSync([] {});
    const Entries entries = recorder.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2], kEnd);
  }
}

TEST(FileFinderTest, EmptyAndFailedListingsGiveOnlyAnEndMarkerWithTheirCode) {
  hbtest::TempDir dir;
  ASSERT_EQ(mkdir(dir.File("empty").c_str(), 0700), 0);
  hbtest::WriteFile(dir.File("file"), "x");
  struct Case {
    const char* name;
    std::string directory;
    int32_t kind;
  };
  const Case cases[] = {
      {"empty", dir.File("empty"), 0},
      {"missing", dir.File("missing"), UV_ENOENT},
      {"a file", dir.File("file"), UV_ENOTDIR},
  };
  RunningLooper looper;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    auto finder = CreateFileFinder(looper.looper(), recorder.Callback());
    finder->Search(c.directory);
    ASSERT_TRUE(recorder.WaitForEnds(1));
    looper.RunSync([] {});
    EXPECT_EQ(recorder.entries(), (Entries{{"", c.kind}}));
  }
}

TEST(FileFinderTest, EachSearchIsAListingWithItsOwnEndMarker) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("only"), "x");
  RunningLooper looper;
  Recorder recorder;
  auto finder = CreateFileFinder(looper.looper(), recorder.Callback());
  finder->Search(dir.path());
  finder->Search(dir.path());
  ASSERT_TRUE(recorder.WaitForEnds(2));
  looper.RunSync([] {});
  EXPECT_EQ(recorder.entries(),
            (Entries{{"only", FileFinder::kFile}, kEnd, {"only", FileFinder::kFile}, kEnd}));
}

TEST(FileFinderTest, StopBeforeTheSearchStepDeliversNothingAndLaterSearchesDoNothing) {
  hbtest::TempDir dir;
  MakeTree(dir);
  RunningLooper looper;
  Recorder recorder;
  auto finder = CreateFileFinder(looper.looper(), recorder.Callback());
  hbtest::Gate hold;
  looper.looper()->PostRunnable([&] { hold.Wait(); }, 0);
  finder->Search(dir.path());
  finder->Stop();
  finder->Stop();
  finder->Search(dir.path());
  hold.Open();
  looper.RunSync([] {});
  looper.RunSync([] {});
  EXPECT_TRUE(recorder.entries().empty());
}

TEST(FileFinderTest, StopOrDestroyFromInsideTheCallbackEndsTheListing) {
  hbtest::TempDir dir;
  MakeTree(dir);
  RunningLooper looper;
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroy" : "stop");
    Recorder recorder;
    std::unique_ptr<FileFinder> finder;
    hbtest::Gate stopped;
    recorder.set_answer([&](FileFinder* owner, const Entry&) {
      if (destroy) {
        finder.reset();
      } else {
        owner->Stop();
        owner->Search(dir.path());
      }
      stopped.Open();
      return true;
    });
    finder = CreateFileFinder(looper.looper(), recorder.Callback());
    finder->Search(dir.path());
    ASSERT_TRUE(stopped.Wait());
    looper.RunSync([] {});
    looper.RunSync([] {});
    EXPECT_EQ(recorder.entries().size(), 1u);
  }
}

TEST(FileFinderTest, WithoutAnEventLoopOrAnImplementationNothingHappens) {
  Recorder recorder;
  auto finder = CreateFileFinder(nullptr, recorder.Callback());
  finder->Search("/");
  finder.reset();
  FileFinderWrapper empty(nullptr);
  empty.Search("/");
  empty.Stop();
  EXPECT_TRUE(recorder.entries().empty());
}

// Entries of a file system that keeps no type get their kind from lstat.
TEST(FileFinderTest, UnknownEntryTypesAreTakenFromLstat) {
  hbtest::TempDir dir;
  MakeTree(dir);
  const std::pair<const char*, int32_t> cases[] = {
      {"a", FileFinder::kFile},  {"c", FileFinder::kDirectory}, {"d", FileFinder::kLink},
      {"e", FileFinder::kOther}, {"gone", FileFinder::kOther},
  };
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FileFinderImpl::EntryKind(dir.path(), name, UV_DIRENT_UNKNOWN), kind);
    EXPECT_EQ(FileFinderImpl::EntryKind(dir.path() + "/", name, UV_DIRENT_UNKNOWN), kind);
  }
  EXPECT_EQ(FileFinderImpl::EntryKind(dir.path(), "a", UV_DIRENT_SOCKET), FileFinder::kOther);
  EXPECT_EQ(FileFinderImpl::EntryKind(dir.path(), "a", UV_DIRENT_CHAR), FileFinder::kOther);
}

}  // namespace
}  // namespace base::file
