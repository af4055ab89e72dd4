#ifndef TESTS_COMMON_PKV_PKV_CRASH_SUPPORT_H_
#define TESTS_COMMON_PKV_PKV_CRASH_SUPPORT_H_

// A real second process sets keys in a loop and is killed with SIGKILL in
// the middle of it; the store must then hold every returned set, the key in
// flight must hold its previous value or its new one (never the default),
// and the store must keep taking sets that survive a reopen.
//
// The parent never opens the store or logs, so it has no threads of its own
// when it forks: the setter and the verifier run in forked children.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "common/pkv/pkv.h"
#include "tests/support/temp_dir.h"

namespace pkvtest {

struct Set {
  std::string key;
  int kind;
  int64_t number;
  std::string text;
};

// What a run sets and how a set is read back, for one format.
struct Workload {
  int version;
  uint32_t keys;
  Set (*make)(uint32_t i);  // the i-th set of the run
  void (*apply)(base::pkv::PKV& store, const Set& set);
  bool (*holds)(base::pkv::PKV& store, const Set& set);
};

inline int WaitExitCode(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Progress of the setter, in memory shared with the parent: plain stores,
// no system call between sets, so the kill mostly lands inside a set.
struct Progress {
  std::atomic<uint32_t> started{0};  // number of the set being made
  std::atomic<uint32_t> done{0};     // sets below this one have returned
  std::atomic<uint32_t> finished{0};
};

class CrashHarness {
 public:
  explicit CrashHarness(const Workload& workload) : workload_(workload) {
    void* shared =
        mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    progress_ = shared == MAP_FAILED ? nullptr : new (shared) Progress();
  }
  ~CrashHarness() {
    if (progress_ != nullptr) munmap(progress_, sizeof(Progress));
  }
  CrashHarness(const CrashHarness&) = delete;
  CrashHarness& operator=(const CrashHarness&) = delete;

  bool ready() const { return progress_ != nullptr; }
  Progress& progress() { return *progress_; }

  // Forks a setter of [first, last) and kills it once `kill_after` sets have
  // returned (never when the run is shorter); the exit code.
  int RunRound(uint32_t first, uint32_t last, uint32_t kill_after) {
    progress_->started.store(first);
    progress_->done.store(first);
    progress_->finished.store(0);
    pid_t pid = fork();
    if (pid == 0) RunSetter(first, last);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    uint64_t target = uint64_t{first} + kill_after;
    while (progress_->done.load() < target && progress_->finished.load() == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      sched_yield();
    }
    if (progress_->finished.load() == 0) kill(pid, SIGKILL);
    return WaitExitCode(pid);
  }

  // Forks a verifier; the number of keys that do not hold their last set.
  // The key of set `in_flight` (-1: none) may hold that set instead, or be
  // absent when it had none before.
  int Verify(int64_t in_flight) {
    pid_t pid = fork();
    if (pid == 0) RunVerifier(in_flight);
    return WaitExitCode(pid);
  }

  void Record(uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i) last_set_[i % workload_.keys] = i;
  }

  // Rounds of kills at different points, then a clean run.
  void KillRounds(int rounds) {
    uint32_t next = 0;
    int inside_a_set = 0;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_EQ(RunRound(next, UINT32_MAX, 20 + static_cast<uint32_t>(round) * 397 % 400),
                1000 + SIGKILL);
      uint32_t done = progress_->done.load();
      ASSERT_GT(done, next);
      Record(next, done);
      // The set after the last returned one may have been cut off midway.
      bool in_flight = progress_->started.load() == done;
      if (in_flight) ++inside_a_set;
      EXPECT_EQ(Verify(in_flight ? int64_t{done} : -1), 0);
      next = done;
    }
    EXPECT_GT(inside_a_set, rounds / 2);
    ::testing::Test::RecordProperty("kills_inside_a_set", inside_a_set);
    uint32_t clean = 5 * workload_.keys;
    ASSERT_EQ(RunRound(next, next + clean, UINT32_MAX), 0);
    Record(next, next + clean);
    EXPECT_EQ(Verify(-1), 0);
  }

 private:
  std::unique_ptr<base::pkv::PKV> Open() {
    return base::pkv::PKV::Create(
        path_, base::pkv::PKVVersionConfig::ClearIncompatibleVersionData(workload_.version));
  }

  [[noreturn]] void RunSetter(uint32_t first, uint32_t last) {
    std::unique_ptr<base::pkv::PKV> store = Open();
    if (store->GetFormatVersion() != workload_.version) _exit(3);
    for (uint32_t i = first; i < last; ++i) {
      progress_->started.store(i);
      workload_.apply(*store, workload_.make(i));
      progress_->done.store(i + 1);
    }
    store.reset();
    progress_->finished.store(1);
    _exit(0);
  }

  [[noreturn]] void RunVerifier(int64_t in_flight) {
    std::unique_ptr<base::pkv::PKV> store = Open();
    int wrong = store->GetFormatVersion() == workload_.version ? 0 : 100;
    if (in_flight >= 0) {
      uint32_t key = static_cast<uint32_t>(in_flight % workload_.keys);
      Set next = workload_.make(static_cast<uint32_t>(in_flight));
      auto last = last_set_.find(key);
      bool before = last == last_set_.end() ? !store->Contains(next.key)
                                            : workload_.holds(*store, workload_.make(last->second));
      if (!before && !workload_.holds(*store, next)) {
        std::fprintf(stderr, "key%u in flight holds neither its previous set nor set %u\n", key,
                     static_cast<uint32_t>(in_flight));
        ++wrong;
      }
    }
    for (const auto& [key, i] : last_set_) {
      if (in_flight >= 0 && key == in_flight % workload_.keys) continue;
      if (!workload_.holds(*store, workload_.make(i))) {
        std::fprintf(stderr, "key%u does not hold set %u\n", key, i);
        ++wrong;
      }
    }
    _exit(wrong > 100 ? 100 : wrong);
  }

  Workload workload_;
  hbtest::TempDir dir_;
  std::string path_ = dir_.File("store");
  Progress* progress_ = nullptr;
  std::map<uint32_t, uint32_t> last_set_;  // key -> number of its last returned set
};

}  // namespace pkvtest

#endif  // TESTS_COMMON_PKV_PKV_CRASH_SUPPORT_H_
