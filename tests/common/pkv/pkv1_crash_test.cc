// A real second process sets keys in a loop and is killed with SIGKILL in
// the middle of it; the store must then hold every returned set except
// perhaps the one in flight, and keep taking sets that survive a reopen.
//
// The parent never opens the store or logs, so it has no threads of its own
// when it forks: the setter and the verifier run in forked children.
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "common/pkv/pkv.h"
#include "tests/support/temp_dir.h"

namespace base::pkv {
namespace {

constexpr uint32_t kKeys = 16;
// Each round kills the setter at another point of its run.
constexpr int kRounds = 60;

struct Set {
  std::string key;
  int kind;  // 0 bool, 1 int64, 2 auto string, 3 fixed string
  int64_t number;
  std::string text;
};

// The i-th set of the run: every key in turn, values that grow and shrink
// so that in-place writes and fresh records both happen.
Set SetNumber(uint32_t i) {
  static const int64_t kNumbers[] = {5, 300, 70000, -5000000000LL, 1, -129, 40000, 0};
  Set set;
  uint32_t key = i % kKeys;
  set.key = "key" + std::to_string(key);
  set.kind = static_cast<int>(key % 4);
  uint32_t round = i / kKeys;
  set.number = set.kind == 0 ? (round % 2) : kNumbers[(round * 3 + key) % 8] + key;
  if (set.kind == 2) set.text = std::string((round * 37 + key) % 300, static_cast<char>('a' + round % 26));
  if (set.kind == 3) set.text = "v" + std::to_string(round);
  return set;
}

void Apply(PKV& store, const Set& set) {
  switch (set.kind) {
    case 0: store.SetBool(set.key, set.number != 0); break;
    case 1: store.SetInt64(set.key, set.number); break;
    case 2: store.SetString(set.key, set.text, kStringAuto); break;
    default: store.SetString(set.key, set.text, kString32); break;
  }
}

bool Holds(PKV& store, const Set& set) {
  switch (set.kind) {
    case 0: return store.GetBool(set.key, set.number == 0) == (set.number != 0);
    case 1: return store.GetInt64(set.key, set.number + 1) == set.number;
    default: return store.GetString(set.key, set.text + "x") == set.text;
  }
}

std::unique_ptr<PKV> Open(const std::string& path) {
  return PKV::Create(path, PKVVersionConfig::ClearIncompatibleVersionData(1));
}

// Progress of the setter, in memory shared with the parent: plain stores,
// no system call between sets, so the kill mostly lands inside a set.
struct Progress {
  std::atomic<uint32_t> started{0};  // number of the set being made
  std::atomic<uint32_t> done{0};     // sets below this one have returned
  std::atomic<uint32_t> finished{0};
};

// Child: makes sets [first, last) and publishes each one's start and return.
[[noreturn]] void RunSetter(const std::string& path, uint32_t first, uint32_t last,
                            Progress* progress) {
  std::unique_ptr<PKV> store = Open(path);
  if (store->GetFormatVersion() != 1) _exit(3);
  for (uint32_t i = first; i < last; ++i) {
    progress->started.store(i);
    Apply(*store, SetNumber(i));
    progress->done.store(i + 1);
  }
  store.reset();
  progress->finished.store(1);
  _exit(0);
}

// Child: exits with the number of keys that do not hold their expected
// value, skipping `skip` (the key whose set was in flight).
[[noreturn]] void RunVerifier(const std::string& path, const std::map<uint32_t, uint32_t>& last,
                              int skip) {
  std::unique_ptr<PKV> store = Open(path);
  int wrong = store->GetFormatVersion() == 1 ? 0 : 100;
  for (const auto& [key, i] : last) {
    if (static_cast<int>(key) == skip) continue;
    if (!Holds(*store, SetNumber(i))) {
      std::fprintf(stderr, "key%u does not hold set %u\n", key, i);
      ++wrong;
    }
  }
  _exit(wrong > 100 ? 100 : wrong);
}

int WaitExitCode(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    void* shared = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    progress_ = new (shared) Progress();
  }
  void TearDown() override { munmap(progress_, sizeof(Progress)); }

  // Forks a setter of [first, last) and kills it once `kill_after` sets have
  // returned (never when the run is shorter); the exit code.
  int RunRound(uint32_t first, uint32_t last, uint32_t kill_after) {
    progress_->started.store(first);
    progress_->done.store(first);
    progress_->finished.store(0);
    pid_t pid = fork();
    if (pid == 0) RunSetter(path_, first, last, progress_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    uint64_t target = uint64_t{first} + kill_after;
    while (progress_->done.load() < target && progress_->finished.load() == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      sched_yield();
    }
    if (progress_->finished.load() == 0) kill(pid, SIGKILL);
    return WaitExitCode(pid);
  }

  int Verify(int skip) {
    pid_t pid = fork();
    if (pid == 0) RunVerifier(path_, last_set_, skip);
    return WaitExitCode(pid);
  }

  void Record(uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i) last_set_[i % kKeys] = i;
  }

  hbtest::TempDir dir_;
  std::string path_ = dir_.File("store");
  Progress* progress_ = nullptr;
  std::map<uint32_t, uint32_t> last_set_;  // key -> number of its last returned set
};

TEST_F(CrashTest, KilledSetterLosesAtMostTheSetInFlight) {
  uint32_t next = 0;
  int inside_a_set = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(RunRound(next, UINT32_MAX, 200 + static_cast<uint32_t>(round) * 397 % 1500),
              1000 + SIGKILL);
    uint32_t done = progress_->done.load();
    ASSERT_GT(done, next);
    Record(next, done);
    // The set after the last returned one may have been cut off midway.
    bool in_flight = progress_->started.load() == done;
    if (in_flight) ++inside_a_set;
    EXPECT_EQ(Verify(in_flight ? static_cast<int>(done % kKeys) : -1), 0);
    next = done;
  }
  EXPECT_GT(inside_a_set, 0);
  RecordProperty("kills_inside_a_set", inside_a_set);
  // A clean run afterwards: every key is set again and all of it survives.
  ASSERT_EQ(RunRound(next, next + 5 * kKeys, UINT32_MAX), 0);
  Record(next, next + 5 * kKeys);
  EXPECT_EQ(Verify(-1), 0);
}

}  // namespace
}  // namespace base::pkv
