// test-label: threading
#include "core/threading/looper_thread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "core/threading/thread.h"
#include "core/threading/thread_local.h"
#include "platform/message_window.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/log_capture.h"
#include "tests/support/thread_start_blocker.h"

namespace base::threading {
namespace {

using hbtest::kLongWait;
using hbtest::PumpUntil;
namespace window = platform::window;

// Runs `fn` on `looper`'s thread and waits for its answer.
template <typename Fn>
auto RunOn(const std::shared_ptr<Looper>& looper, Fn fn) -> decltype(fn()) {
  // A packaged_task can only be moved, while a queued runnable has to be copyable, so the task is
  // shared. An exception thrown by `fn` comes out of get() on the calling thread.
  auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(fn);
  auto answer = task->get_future();
  // Id 0 means the looper refused the task.
  EXPECT_NE(looper->PostRunnable([task] { (*task)(); }, 0), 0u);
  EXPECT_EQ(answer.wait_for(kLongWait), std::future_status::ready);
  return answer.get();
}

std::string KernelThreadName(const std::string& tid) {
  std::ifstream comm("/proc/self/task/" + tid + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Tearing down is harmless when nothing was initialised, so the fixture does it after every test.
// The pump afterwards runs main's queued stop task, so that no window is carried into the next
// test.
class LooperThreadTest : public ::testing::Test {
 protected:
  void TearDown() override {
    LooperThread::UnInitializeLoopers();
    window::RunPending();  // lets the main looper's window go
  }
};

TEST_F(LooperThreadTest, LookupsBeforeInitialisationAnswerTheEmptyLooper) {
  EXPECT_STREQ(LooperThread::MainLooper()->Name(), "empty");
  // FAIL would report it if the refused task ran after all.
  EXPECT_EQ(LooperThread::MainLooper()->PostRunnable([] { FAIL(); }, 0), 0u);
  EXPECT_EQ(LooperThread::MainLooper()->NativeHandle(), nullptr);
  for (int id : {0, 1, 5, 6, -1}) {
    EXPECT_STREQ(LooperThread::LooperById(id)->Name(), "empty") << id;
    EXPECT_EQ(LooperThread::LooperThreadById(id), nullptr) << id;
  }
  EXPECT_EQ(LooperThread::IdFromLooper(LooperThread::IOLooper()), 0);
  EXPECT_EQ(LooperThread::GetWatchdog(), nullptr);
  EXPECT_EQ(LooperThread::CurrentLooper(), nullptr);
  // A thread without a looper has null as its current one, so asking about null is true there.
  EXPECT_TRUE(LooperThread::IsCurrentLooper(nullptr));
  EXPECT_FALSE(LooperThread::IsInitializedForCurrentThread());
  LooperThread::UnInitializeLoopers();  // nothing to tear down
  LooperThread::WakeupLooper();
}

// Ids run from 1 to 5 in a fixed order, the prefix goes before every name but main's, and only the
// last looper is isolated.
TEST_F(LooperThreadTest, InitialisedSetNamesIdsAndThreads) {
  LooperThread::InitializeLoopers("hbt");
  struct Expected {
    int id;
    const char* name;
    bool isolate;
  };
  const Expected table[] = {{1, "main", false},
                            {2, "hbt.io", false},
                            {3, "hbt.worker", false},
                            {4, "hbt.file", false},
                            {5, "hbt.isolatework", true}};
  for (const Expected& e : table) {
    std::shared_ptr<Looper> looper = LooperThread::LooperById(e.id);
    EXPECT_STREQ(looper->Name(), e.name);
    EXPECT_EQ(looper->IsIsolate(), e.isolate) << e.name;
    EXPECT_EQ(LooperThread::IdFromLooper(looper), e.id);
    const LooperThread* thread = LooperThread::LooperThreadById(e.id);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetLooper(), looper);
    EXPECT_NE(thread->NativeHandle(), nullptr);
    if (e.id == 1) {
      // Main gets no thread of its own: it is the thread that called InitializeLoopers.
      EXPECT_EQ(thread->ThreadId(), Thread::CurrentThreadId());
    } else {
      // The kernel keeps 15 bytes of the name.
      EXPECT_EQ(KernelThreadName(thread->ThreadId()), std::string(e.name).substr(0, 15));
      EXPECT_EQ(RunOn(looper, [] { return Thread::CurrentThreadId(); }), thread->ThreadId());
    }
  }
  EXPECT_EQ(LooperThread::FileLooper(), LooperThread::LooperById(4));
  EXPECT_EQ(LooperThread::IdFromLooper(LooperThread::FileLooper()), 4);
  // Ids outside 1 to 5 give the "empty" looper, which in turn maps back to id 0.
  for (int id : {0, 6, -1}) {
    EXPECT_STREQ(LooperThread::LooperById(id)->Name(), "empty");
    EXPECT_EQ(LooperThread::IdFromLooper(LooperThread::LooperById(id)), 0);
  }
  EXPECT_NE(LooperThread::GetWatchdog(), nullptr);
}

// The current looper belongs to the asking thread: main here, io inside an io task, and none on a
// thread the library did not set up, even while the set is initialised.
TEST_F(LooperThreadTest, CurrentLooperOnPlainLooperAndMainThreads) {
  LooperThread::InitializeLoopers("hbt");
  std::shared_ptr<Looper> io = LooperThread::IOLooper();
  EXPECT_EQ(LooperThread::CurrentLooper(), LooperThread::MainLooper());
  EXPECT_TRUE(LooperThread::IsCurrentLooper(LooperThread::MainLooper()));
  EXPECT_FALSE(LooperThread::IsCurrentLooper(io));
  EXPECT_EQ(RunOn(io, [] { return LooperThread::CurrentLooper(); }), io);
  EXPECT_TRUE(RunOn(io, [&] { return LooperThread::IsCurrentLooper(io); }));
  std::thread plain([] {
    EXPECT_EQ(LooperThread::CurrentLooper(), nullptr);
    EXPECT_TRUE(LooperThread::IsCurrentLooper(nullptr));
    EXPECT_FALSE(LooperThread::IsInitializedForCurrentThread());
  });
  plain.join();
}

// A thread can have its own looper before the set exists. Initialising the set from that thread
// must adopt the looper, or work already posted to it would sit on a looper nobody calls main.
TEST_F(LooperThreadTest, EnsureInitializedTwiceKeepsTheFirstRecord) {
  LooperThread::EnsureInitializedForCurrentThread();
  std::shared_ptr<Looper> first = LooperThread::CurrentLooper();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->Name(), "main");
  LooperThread::EnsureInitializedForCurrentThread();
  EXPECT_EQ(LooperThread::CurrentLooper(), first);
  // It is the calling thread's looper, not the set's: the set is not there.
  EXPECT_STREQ(LooperThread::MainLooper()->Name(), "empty");
  bool ran = false;
  EXPECT_NE(first->PostRunnable([&] { ran = true; }, 0), 0u);
  EXPECT_TRUE(PumpUntil([&] { return ran; }));
  // The initialising thread keeps that looper as main.
  LooperThread::InitializeLoopers("hbt");
  EXPECT_EQ(LooperThread::MainLooper(), first);
}

// The second prefix is ignored and the same loopers and thread objects stay, so references taken
// earlier remain valid.
TEST_F(LooperThreadTest, SecondInitialisationWhileInitialisedDoesNothing) {
  LooperThread::InitializeLoopers("hbt");
  std::shared_ptr<Looper> io = LooperThread::IOLooper();
  const LooperThread* thread = LooperThread::LooperThreadById(2);
  LooperThread::InitializeLoopers("other");
  EXPECT_EQ(LooperThread::IOLooper(), io);
  EXPECT_EQ(LooperThread::LooperThreadById(2), thread);
  EXPECT_STREQ(LooperThread::WorkerLooper()->Name(), "hbt.worker");
}

TEST_F(LooperThreadTest, UnInitialiseTwiceThenInitialiseAgainGivesAWorkingMainLooper) {
  LooperThread::InitializeLoopers("hbt");
  // Held to the end on purpose: while this reference lives, its address cannot be reused, so the
  // later comparison with the new main looper means something.
  std::shared_ptr<Looper> old_main = LooperThread::MainLooper();
  std::shared_ptr<Looper> old_io = LooperThread::IOLooper();
  // Saved as a number now, because NativeHandle answers null once the window is gone.
  const window::WindowHandle old_window = reinterpret_cast<uintptr_t>(old_main->NativeHandle());
  LooperThread::UnInitializeLoopers();
  LooperThread::UnInitializeLoopers();
  for (int id = 1; id <= 5; ++id) EXPECT_STREQ(LooperThread::LooperById(id)->Name(), "empty");
  EXPECT_EQ(LooperThread::IdFromLooper(old_io), 0);
  EXPECT_EQ(old_io->PostRunnable([] {}, 0), 0u);  // quit and joined
  // Main refuses new work right after the teardown, although its stop task has not been pumped
  // yet.
  EXPECT_EQ(old_main->PostRunnable([] {}, 0), 0u);

  LooperThread::InitializeLoopers("hbt2");
  std::shared_ptr<Looper> main = LooperThread::MainLooper();
  EXPECT_NE(main, old_main);
  EXPECT_EQ(LooperThread::CurrentLooper(), main);
  // The old window is gone by the time the new main looper stands, without a pump in between.
  EXPECT_FALSE(window::IsWindowAlive(old_window));
  EXPECT_EQ(old_main->NativeHandle(), nullptr);
  std::atomic<bool> ran{false};
  // From the new io thread to the new main looper.
  LooperThread::IOLooper()->PostRunnable(
      [&] { LooperThread::MainLooper()->PostRunnable([&] { ran = true; }, 0); }, 0);
  EXPECT_TRUE(PumpUntil([&] { return ran.load(); }));
}

// Main cannot be joined like the other threads, since the teardown runs on it. Its quit is only
// queued, and the window lives until that task is pumped. Tasks accepted earlier stand before it
// and still run.
TEST_F(LooperThreadTest, UnInitialiseQuitsTheMainLooperOnItsNextPump) {
  LooperThread::InitializeLoopers("hbt");
  std::shared_ptr<Looper> main = LooperThread::MainLooper();
  bool ran_before = false;
  ASSERT_NE(main->PostRunnable([&] { ran_before = true; }, 0), 0u);
  LooperThread::UnInitializeLoopers();
  EXPECT_NE(main->NativeHandle(), nullptr);  // goes with the stop task
  EXPECT_TRUE(PumpUntil([&] { return main->NativeHandle() == nullptr; }));
  EXPECT_TRUE(ran_before);  // accepted before the quit, so it ran
  EXPECT_EQ(main->PostRunnable([] {}, 0), 0u);
}

TEST_F(LooperThreadTest, TearingDownTheThreadStoreDestroysTheMainWindowAtOnce) {
  LooperThread::InitializeLoopers("hbt");
  std::shared_ptr<Looper> main = LooperThread::MainLooper();
  // Kept apart from the looper, so the window can be checked after its owner has given it up.
  const window::WindowHandle handle = reinterpret_cast<uintptr_t>(main->NativeHandle());
  bool ran = false;
  main->PostRunnable([&] { ran = true; }, 0);
  LooperThread::UnInitializeLoopers();
  // Does not wait for a pump: work that is due runs and the window is destroyed within this call.
  ThreadLocal::UnInitializedForCurrentThread();
  EXPECT_TRUE(ran);  // it was due
  EXPECT_FALSE(window::IsWindowAlive(handle));
  EXPECT_FALSE(LooperThread::IsInitializedForCurrentThread());
  EXPECT_EQ(LooperThread::CurrentLooper(), nullptr);
}

// Here the order is turned round: the thread store goes first, which takes away main alone. The io
// looper goes on answering, and the normal teardown must then cope with a set that lacks its first
// member.
TEST_F(LooperThreadTest, TearingDownTheThreadStoreWhileInitialisedDropsMainFromTheSet) {
  LooperThread::InitializeLoopers("hbt");
  ThreadLocal::UnInitializedForCurrentThread();
  EXPECT_STREQ(LooperThread::MainLooper()->Name(), "empty");
  EXPECT_EQ(LooperThread::LooperThreadById(1), nullptr);
  EXPECT_EQ(RunOn(LooperThread::IOLooper(), [] { return 7; }), 7);
  LooperThread::UnInitializeLoopers();
}

TEST_F(LooperThreadTest, WorkTravelsBetweenAllLoopers) {
  LooperThread::InitializeLoopers("hbt");
  // main -> io -> worker -> file -> isolatework -> io -> main
  std::atomic<int> hops{0};
  std::atomic<bool> back{false};
  // Wraps a step with a check that it runs on looper `id`, then counts it and goes on. `next` is
  // copied, so each wrapped step carries the rest of the chain in itself.
  auto via = [&](int id, std::function<void()> next) {
    return [&hops, id, next] {
      EXPECT_TRUE(LooperThread::IsCurrentLooper(LooperThread::LooperById(id)));
      ++hops;
      next();
    };
  };
  auto to_main = [&] { LooperThread::MainLooper()->PostRunnable([&] { back = true; }, 0); };
  // The steps are built from the last to the first, as each needs the next. The isolated looper
  // may not post to main, so it returns by way of io.
  auto from_isolated = via(5, [&, to_main] { LooperThread::IOLooper()->PostRunnable(to_main, 0); });
  auto from_file = via(4, [&, from_isolated] {
    LooperThread::IsolateWorkerLooper()->PostRunnable(from_isolated, 0);
  });
  auto from_worker =
      via(3, [&, from_file] { LooperThread::FileLooper()->PostRunnable(from_file, 0); });
  auto from_io =
      via(2, [&, from_worker] { LooperThread::WorkerLooper()->PostRunnable(from_worker, 0); });
  LooperThread::IOLooper()->PostRunnable(from_io, 0);
  EXPECT_TRUE(PumpUntil([&] { return back.load(); }));
  // Io, worker, file and isolatework count one each. The second visit to io runs `to_main`
  // unwrapped and adds nothing.
  EXPECT_EQ(hops.load(), 4);
}

// The refusal depends on the posting thread, not on main: the same isolated thread may post to io.
// The refused post answers 0 and leaves an error in the log.
TEST_F(LooperThreadTest, IsolatedLooperMayNotPostToMain) {
  hbtest::LogCapture log;
  LooperThread::InitializeLoopers("hbt");
  std::shared_ptr<Looper> isolated = LooperThread::IsolateWorkerLooper();
  EXPECT_EQ(RunOn(isolated, [] { return LooperThread::MainLooper()->PostRunnable([] {}, 0); }), 0u);
  EXPECT_NE(RunOn(isolated, [] { return LooperThread::IOLooper()->PostRunnable([] {}, 0); }), 0u);
  EXPECT_TRUE(log.Contains(1, "Isolate looper is not allow post message to Man looper!"));
}

TEST_F(LooperThreadTest, WakeupLooperFromTheWorkerWakesMain) {
  LooperThread::InitializeLoopers("hbt");
  // Empties main's queue first, so the one message found later can only be the wake-up.
  EXPECT_EQ(window::RunPending(), 0);
  RunOn(LooperThread::WorkerLooper(), [] {
    LooperThread::WakeupLooper();
    return 0;
  });
  // The empty task reached main through a wake-up message.
  EXPECT_EQ(window::RunOne(std::chrono::milliseconds(0)), window::PumpResult::kDispatched);
  LooperThread::WakeupLooper();  // on main: inline, nothing queued for main
  EXPECT_EQ(window::RunPending(), 0);
}

// Writing to a pipe nobody reads raises SIGPIPE, which by default ends the whole process. With the
// signal blocked on looper threads the write fails with EPIPE instead, an error the caller can
// handle.
TEST_F(LooperThreadTest, LooperThreadsBlockSigpipe) {
  LooperThread::InitializeLoopers("hbt");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  const int error = RunOn(LooperThread::IOLooper(), [&] {
    const char byte = 'x';
    // errno belongs to the thread, so it is read inside the task and handed back as the answer.
    return write(fds[1], &byte, 1) < 0 ? errno : 0;
  });
  EXPECT_EQ(error, EPIPE);
  close(fds[1]);
}

// Starting the set is all or nothing: when a thread fails to start, no looper of the set remains
// visible, not even main, which needs no new thread.
TEST_F(LooperThreadTest, ThreadThatCannotStartLeavesTheSetUninitialised) {
  hbtest::LogCapture log;
  hbtest::ThreadStartBlocker blocker;
  if (!blocker.ok()) GTEST_SKIP() << "stack limit cannot be raised";
  LooperThread::InitializeLoopers("hbt");
  // Threads have to be able to start again before the second attempt below.
  ASSERT_TRUE(blocker.Release());
  EXPECT_STREQ(LooperThread::MainLooper()->Name(), "empty");
  EXPECT_STREQ(LooperThread::IOLooper()->Name(), "empty");
  EXPECT_TRUE(log.Contains(1, "did not start"));
  // The calling thread keeps its own looper, and a later attempt works.
  ASSERT_NE(LooperThread::CurrentLooper(), nullptr);
  LooperThread::InitializeLoopers("hbt");
  EXPECT_STREQ(LooperThread::IOLooper()->Name(), "hbt.io");
  // The looper the calling thread kept from the failed attempt is the one the second attempt takes
  // as main.
  EXPECT_EQ(LooperThread::MainLooper(), LooperThread::CurrentLooper());
}

}  // namespace
}  // namespace base::threading
