// The digest of real files on a looper thread of its own, against RFC 1321's
// test digest and md5sum: flags, missing and empty files, Cancel before the
// end and from other threads, repeated starts, the process-wide file looper.
// test-label: threading

#include "core/file/file_digest.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/file/file_digest_impl.h"
#include "core/threading/looper_thread.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace base::file {
namespace {

using hbtest::RunningLooper;

// What one callback was given: nullopt for a null response, else the md5 text
// or "(null)".
using Result = std::optional<std::string>;

// Each callback's result and the kernel thread it ran on.
class Recorder {
 public:
  // The returned callback holds a pointer to this recorder, so the recorder must outlive the
  // digest. Tests declare it first for that reason.
  FileDigest::Callback Callback() {
    return [this](FileDigest::Response* response) {
      Result result;
      if (response != nullptr) {
        // Keeps two outcomes apart: a null response becomes nullopt, while a response without an
        // md5 becomes "(null)".
        result = response->md5 ? *response->md5 : "(null)";
        EXPECT_EQ(response->other_digest, nullptr);
      }
      // The kernel's thread number, because that is what a looper's ThreadId can be compared with.
      calls_.Add({result, syscall(SYS_gettid)});
    };
  }
  bool WaitFor(size_t count) { return calls_.WaitForCount(count); }
  std::vector<Result> results() const {
    std::vector<Result> results;
    for (const Call& call : calls_.values()) results.push_back(call.result);
    return results;
  }
  std::set<long> threads() const {
    // A set folds repeated calls together, so a single element means that all callbacks ran on one
    // thread.
    std::set<long> threads;
    for (const Call& call : calls_.values()) threads.insert(call.thread);
    return threads;
  }

 private:
  struct Call {
    Result result;
    long thread;
  };
  hbtest::Recorder<Call> calls_;
};

std::unique_ptr<FileDigest::Request> MakeRequest(const std::string& path, uint64_t flags) {
  auto request = std::make_unique<FileDigest::Request>();
  request->path = path;
  request->digest_flags = flags;
  return request;
}

// The one result of digesting path on looper.
Result DigestOnce(const std::shared_ptr<base::threading::Looper>& looper, const std::string& path,
                  uint64_t flags) {
  // Declared before the digest, so it is destroyed after it.
  Recorder recorder;
  auto digest = CreateFileDigest(MakeRequest(path, flags), looper, recorder.Callback());
  digest->Start();
  EXPECT_TRUE(recorder.WaitFor(1));
  // If the wait runs out, a marker text is returned that equals no expected result; front() on an
  // empty vector would be undefined.
  return recorder.results().empty() ? Result("(no callback)") : recorder.results().front();
}

// md5sum's digest of path.
std::string Md5sum(const std::string& path) {
  FILE* pipe = popen(("md5sum '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return "";
  // Room for the 32 hex digits and a zero. The file name that md5sum prints after them is not
  // read.
  char text[33] = {};
  size_t n = fread(text, 1, 32, pipe);
  pclose(pipe);
  // When md5sum gives no output this is shorter than 32, which the caller checks.
  return std::string(text, n);
}

TEST(FileDigestTest, DigestsByFlagsAndFiles) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("abc"), "abc");
  hbtest::WriteFile(dir.File("empty"), "");
  struct Case {
    const char* name;
    const char* file;
    uint64_t flags;
    Result result;
  };
  // Only the lowest bit asks for the md5: 0xff contains it, 2 (binary 10) does not. Without it a
  // readable file still gives a response, just with no md5; a file that cannot be read gives a
  // null response.
  const Case cases[] = {
      {"abc", "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
      {"abc, other bits too", "abc", 0xff, "900150983cd24fb0d6963f7d28e17f72"},
      {"flags 0", "abc", 0, "(null)"},
      {"only other bits", "abc", 2, "(null)"},
      {"empty file", "empty", 1, "d41d8cd98f00b204e9800998ecf8427e"},
      {"missing file", "missing", 1, std::nullopt},
      {"a directory", ".", 1, std::nullopt},
  };
  // One looper serves all cases, so a failed read must leave it fit for the next digest.
  RunningLooper looper;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DigestOnce(looper.looper(), dir.File(c.file), c.flags), c.result);
  }
}

TEST(FileDigestTest, AFileOfSeveralChunksMatchesMd5sum) {
  hbtest::TempDir dir;
  // 3 * 65536 + 7 = 196615 bytes, so the last piece is a short one if the file is read in blocks
  // of 64 KiB.
  std::string bytes(3 * 65536 + 7, '\0');
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(20261226);
  for (char& byte : bytes) byte = static_cast<char>(random());
  hbtest::WriteFile(dir.File("random"), bytes);
  const std::string expected = Md5sum(dir.File("random"));
  // Stops here if md5sum could not be run, rather than comparing with a text that is no digest.
  ASSERT_EQ(expected.size(), 32u);
  RunningLooper looper;
  EXPECT_EQ(DigestOnce(looper.looper(), dir.File("random"), 1), expected);
}

TEST(FileDigestTest, CancelBeforeTheEndDeliversNothing) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("data"), std::string(5 * 65536, 'q'));
  RunningLooper looper;
  // Destroying the digest must silence the callback just as Cancel does.
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroy" : "cancel");
    Recorder recorder;
    auto digest =
        CreateFileDigest(MakeRequest(dir.File("data"), 1), looper.looper(), recorder.Callback());
    hbtest::Gate hold;
    // Posted before Start, this keeps the looper busy, so nothing the digest queues there can run
    // until the gate opens. Cancel is thus certain to come before the end.
    looper.looper()->PostRunnable([&] { hold.Wait(); }, 0);
    digest->Start();
    if (destroy) {
      digest.reset();
    } else {
      digest->Cancel();
      // A second Cancel must do no harm.
      digest->Cancel();
    }
    hold.Open();
    // Eight trips through the looper leave room for steps that post further steps. They also make
    // sure that the task using hold has ended before hold is destroyed.
    for (int i = 0; i < 8; ++i) looper.RunSync([] {});
    EXPECT_TRUE(recorder.results().empty());
  }
}

TEST(FileDigestTest, WithoutACallbackItStillReadsAndCancels) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("abc"), "abc");
  RunningLooper looper;
  auto digest = CreateFileDigest(MakeRequest(dir.File("abc"), 1), looper.looper(), nullptr);
  digest->Start();
  // There is no callback to wait for, so the test runs tasks through the looper to give the read
  // time.
  for (int i = 0; i < 8; ++i) looper.RunSync([] {});
  digest->Cancel();
  digest.reset();
  // A wrapper around no digest must accept both calls and do nothing.
  FileDigestWrapper empty(nullptr);
  empty.Start();
  empty.Cancel();
}

TEST(FileDigestTest, ASecondStartReadsAgainAndStartAfterCancelDeliversNothing) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("abc"), "abc");
  RunningLooper looper;
  Recorder recorder;
  auto digest =
      CreateFileDigest(MakeRequest(dir.File("abc"), 1), looper.looper(), recorder.Callback());
  digest->Start();
  ASSERT_TRUE(recorder.WaitFor(1));
  // The first run has ended by now, so this start must read the file again and deliver a second
  // result.
  digest->Start();
  ASSERT_TRUE(recorder.WaitFor(2));
  EXPECT_EQ(recorder.results(), (std::vector<Result>{"900150983cd24fb0d6963f7d28e17f72",
                                                     "900150983cd24fb0d6963f7d28e17f72"}));
  // Cancel is final for this object: the Start after it must not add a third result.
  digest->Cancel();
  digest->Start();
  for (int i = 0; i < 8; ++i) looper.RunSync([] {});
  EXPECT_EQ(recorder.results().size(), 2u);
}

TEST(FileDigestTest, TheCallbackMayDestroyItsDigest) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("abc"), "abc");
  RunningLooper looper;
  // Declared apart from its creation because the callback captures the variable and resets it.
  std::unique_ptr<FileDigest> digest;
  hbtest::Gate called;
  digest = CreateFileDigest(MakeRequest(dir.File("abc"), 1), looper.looper(),
                            [&](FileDigest::Response* response) {
                              EXPECT_NE(response, nullptr);
                              // Runs on the looper in the middle of the digest's own callback. The
                              // Open that follows still uses this closure's captures, so the
                              // digest must keep a running callback alive beyond its own end.
                              digest.reset();
                              called.Open();
                            });
  digest->Start();
  ASSERT_TRUE(called.Wait());
  // Lets the looper get out of the callback's task before the gate and the other locals go out of
  // scope.
  looper.RunSync([] {});
  EXPECT_EQ(digest, nullptr);
}

TEST(FileDigestLooperSetTest, DigestsOnTheFileLooper) {
  using base::threading::LooperThread;
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("abc"), "abc");
  LooperThread::InitializeLoopers("filejobs");
  {
    // The inner block ends the digest and its recorder before the loopers are shut down.
    Recorder recorder;
    auto digest = CreateFileDigest(MakeRequest(dir.File("abc"), 1), LooperThread::FileLooper(),
                                   recorder.Callback());
    digest->Start();
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.results().front(), "900150983cd24fb0d6963f7d28e17f72");
    // ThreadId is text, parsed here so that it can be compared with the numbers the recorder got
    // from gettid.
    const long file_thread = std::stol(LooperThread::LooperThreadById(4)->ThreadId());
    EXPECT_EQ(recorder.threads(), std::set<long>{file_thread});
  }
  LooperThread::UnInitializeLoopers();
}

TEST(FileDigestTest, CrossThreadCancelStress) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("data"), std::string(4 * 65536, 'z'));
  RunningLooper looper;
  std::atomic<int> late{0};
  for (int round = 0; round < 200; ++round) {
    // Shared and captured by value, because a late callback could run after this round's variables
    // are gone. The late counter lives through all rounds, so a reference is enough.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto digest = CreateFileDigest(MakeRequest(dir.File("data"), 1), looper.looper(),
                                   [cancelled, calls, &late](FileDigest::Response*) {
                                     // Counts a callback that is still running once Cancel or the
                                     // destructor has returned, so both must keep out a callback
                                     // already under way as well as later ones.
                                     if (cancelled->load()) late.fetch_add(1);
                                     calls->fetch_add(1);
                                   });
    digest->Start();
    // From 0 to 1800 yields, growing over ten rounds, so that the cancel meets the read at
    // different stages.
    for (int spin = 0; spin < (round % 10) * 200; ++spin) std::this_thread::yield();
    // Even rounds cancel and then destroy; odd rounds rely on the destructor alone.
    if (round % 2 == 0) {
      digest->Cancel();
      cancelled->store(true);
    }
    digest.reset();
    cancelled->store(true);
  }
  // Stop the looper before reading the counter, so that a late callback has had its chance to be
  // counted.
  looper.Stop();
  EXPECT_EQ(late.load(), 0);
}

}  // namespace
}  // namespace base::file
