// test-label: threading
#include "core/threading/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "core/threading/thread_impl.h"
#include "tests/support/log_capture.h"
#include "tests/support/thread_start_blocker.h"

namespace base::threading {
namespace {

std::string KernelNameOfCurrentThread() {
  // Zeroed, so a failed lookup gives an empty string; 64 bytes is well over the 16 that Linux uses
  // for a thread name.
  char buffer[64] = {};
  pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
  return buffer;
}

struct Seen {
  std::string kernel_name;
  std::string thread_id;
  void* raw = nullptr;
  int calls = 0;
};

// Runs on the new thread and writes without a lock, so tests read the result only after Join.
void Record(void* arg) {
  auto* seen = static_cast<Seen*>(arg);
  seen->kernel_name = KernelNameOfCurrentThread();
  seen->thread_id = Thread::CurrentThreadId();
  seen->raw = Thread::CurrentThreadRaw();
  ++seen->calls;
}

TEST(ThreadTest, RunsFunctionWithArgumentAndJoinsTwice) {
  Seen seen;
  auto thread = CreateThread(&Record, &seen, "hb.test");
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(thread->Join());
  // A second Join answers true again and does not run the function again, as the call count shows.
  EXPECT_TRUE(thread->Join());
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.kernel_name, "hb.test");
  EXPECT_EQ(seen.raw, thread->NativeHandle());
  EXPECT_NE(seen.thread_id, Thread::CurrentThreadId());
  // The id text has to be made of decimal digits alone.
  EXPECT_EQ(seen.thread_id.find_first_not_of("0123456789"), std::string::npos);
}

TEST(ThreadTest, LongNameKeptWholeInObjectCutForKernel) {
  Seen seen;
  const std::string name = "huddle.prefix.isolatework";
  auto thread = CreateThread(&Record, &seen, name);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(thread->Join());
  // Linux keeps 15 characters and a terminator, so the kernel shows "huddle.prefix.i" while the
  // object keeps all 25 characters.
  EXPECT_EQ(seen.kernel_name, name.substr(0, 15));
  EXPECT_EQ(static_cast<ThreadImpl*>(thread.get())->name(), name);
}

TEST(ThreadTest, EmptyNameSkipsNaming) {
  // Gives this thread a known name for the new thread to inherit. It is not put back afterwards.
  pthread_setname_np(pthread_self(), "hb.parent");
  Seen seen;
  auto thread = CreateThread(&Record, &seen, "");
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(thread->Join());
  EXPECT_EQ(seen.calls, 1);
  // Linux threads start with their creator's name.
  EXPECT_EQ(seen.kernel_name, "hb.parent");
}

TEST(ThreadTest, DestructorJoins) {
  // Declared outside the block, so it outlives the thread that writes to it.
  std::atomic<bool> finished{false};
  {
    auto thread = CreateThread(
        [&finished](void*) {
          // Give the destructor a chance to run first; it must still wait.
          for (int i = 0; i < 1000; ++i) sched_yield();
          finished = true;
        },
        nullptr, "hb.dtor");
    ASSERT_NE(thread, nullptr);
  }
  // Nothing called Join, so a true value here means that leaving the block waited for the function
  // to finish.
  EXPECT_TRUE(finished.load());
}

TEST(ThreadTest, ManyThreadsEachRunOnce) {
  std::atomic<int> calls{0};
  std::unique_ptr<Thread> threads[16];
  for (auto& thread : threads) {
    thread =
        CreateThread([](void* arg) { ++*static_cast<std::atomic<int>*>(arg); }, &calls, "hb.many");
    ASSERT_NE(thread, nullptr);
  }
  // All 16 are joined before the counter is read, so the total is final.
  for (auto& thread : threads) EXPECT_TRUE(thread->Join());
  EXPECT_EQ(calls.load(), 16);
}

TEST(ThreadTest, ThreadThatCannotStartAnswersEmptyAfterAFaultLine) {
  hbtest::LogCapture log;
  std::atomic<int> calls{0};
  // Created before the thread is requested and released straight after, so that only this one
  // start is affected and the checks run under normal conditions.
  hbtest::ThreadStartBlocker blocker;
  if (!blocker.ok()) GTEST_SKIP() << "stack limit cannot be raised";
  auto thread =
      CreateThread([](void* arg) { ++*static_cast<std::atomic<int>*>(arg); }, &calls, "hb.nostart");
  ASSERT_TRUE(blocker.Release());
  EXPECT_EQ(thread, nullptr);
  EXPECT_TRUE(log.Contains(1, "start thread hb.nostart failed: "));
  // The function must not have run at all, neither on a new thread nor on the caller's.
  EXPECT_EQ(calls.load(), 0);
}

TEST(ThreadTest, PortIsZero) { EXPECT_EQ(Thread::CurrentThreadPort(), 0u); }

}  // namespace
}  // namespace base::threading
