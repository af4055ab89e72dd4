// test-label: threading
#include <gtest/gtest.h>
#include <uv.h>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/threading/current_looper.h"
#include "core/threading/message_looper_default.h"
#include "core/threading/runnable_message_impl.h"
#include "core/threading/uv_handle.h"
#include "core/threading/watchdog.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/log_capture.h"

namespace base::threading {
namespace {

using hbtest::Gate;
using hbtest::RunningLooper;

// Records the order in which tasks ran.
class Trace {
 public:
  // The returned task keeps a raw pointer to this object, so the trace must outlive every task
  // made from it.
  std::function<void()> Step(int step) {
    return [this, step] { Add(step); };
  }
  void Add(int step) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(step);
  }
  // Returns a copy taken under the lock, so a caller can compare it while the looper thread may
  // still be adding steps.
  std::vector<int> steps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return steps_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> steps_;
};

// Records the hooks a looper calls around its messages.
class RecordingWatchdog : public Watchdog {
 public:
  void AddMonitor(int32_t, std::shared_ptr<Monitor>) override {}
  void RemoveMonitor(int32_t, std::shared_ptr<Monitor>) override {}
  void SetConfig(int32_t, std::unique_ptr<Config>) override {}
  void SetEnabled(bool) override {}
  // Ids are also kept apart from the text, so a test can compare their order without parsing
  // strings. The name is copied into the string, so the pointer need not outlive the call.
  void OnMessageBeforeRun(uint64_t id, const char* name) override {
    std::lock_guard<std::mutex> lock(mutex);
    before_ids.push_back(id);
    calls.push_back("before " + std::to_string(id) + " " + name);
  }
  void OnMessageAfterRun(uint64_t id, const char* name) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("after " + std::to_string(id) + " " + name);
  }
  // Public because tests lock it themselves while reading the two vectors, which the looper thread
  // fills.
  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<uint64_t> before_ids;
};

// Holds the looper busy until opened, so posts made meanwhile queue up.
void BlockLooper(Looper& looper, Gate& gate) {
  // Waiting for the task to start, not just posting it, means it has already left the queue.
  // Whatever is posted next stays queued until the caller opens its gate. The blocking task also
  // uses up one message id, which tests that check ids must count.
  Gate running;
  looper.PostRunnable(
      [&] {
        running.Open();
        gate.Wait();
      },
      0);
  ASSERT_TRUE(running.Wait());
}

// Order follows the due time first and the posting order second. Steps 1, 2 and 4 wait 30 ms and
// steps 3 and 5 wait 0, so the trace is 3, 5, 1, 2, 4.
TEST(MessageLooperTest, EqualDelaysRunInPostingOrderAndSmallerDelaysFirst) {
  RunningLooper runner;
  Looper& looper = *runner.looper();
  Trace trace;
  Gate gate;
  BlockLooper(looper, gate);
  looper.PostRunnable(trace.Step(1), 30);
  looper.PostRunnable(trace.Step(2), 30);
  looper.PostRunnable(trace.Step(3), 0);  // posted later, due first
  looper.PostRunnable(trace.Step(4), 30);
  looper.PostRunnable(trace.Step(5), 0);
  gate.Open();
  Gate last;
  // The longest delay, posted last, so it falls due after all the steps and the trace is complete
  // when it runs.
  looper.PostRunnable([&] { last.Open(); }, 40);
  ASSERT_TRUE(last.Wait());
  EXPECT_EQ(trace.steps(), (std::vector<int>{3, 5, 1, 2, 4}));
}

TEST(MessageLooperTest, IdsCountFromOnePerLooper) {
  RunningLooper a("a");
  RunningLooper b("b");
  Gate gate;
  BlockLooper(*a.looper(), gate);  // id 1 on a
  EXPECT_EQ(a.looper()->PostRunnable([] {}, 0), 2u);
  EXPECT_EQ(b.looper()->PostRunnable([] {}, 0), 1u);
  // Delayed posts draw from the same counter as immediate ones.
  EXPECT_EQ(b.looper()->PostRunnable([] {}, 5), 2u);
  gate.Open();
}

TEST(MessageLooperTest, DelayedCrossThreadPostRunsNoEarlierThanItsDelay) {
  RunningLooper runner;
  std::promise<int64_t> ran;
  // Read before posting, so the measured span covers the whole delay. Now counts nanoseconds,
  // hence 50 ms is compared as 50 * 1000000. Only a lower bound is checked, because a busy machine
  // may run the task late.
  const int64_t posted = MessageLooperImpl::Now();
  runner.looper()->PostRunnable([&] { ran.set_value(MessageLooperImpl::Now()); }, 50);
  EXPECT_GE(ran.get_future().get() - posted, 50 * 1000000);
}

// Counts the passes of RunDueMessages.
class CountingLooper : public MessageLooperDefault {
 public:
  using MessageLooperDefault::MessageLooperDefault;
  // Counts before delegating, so a task that reads the counter sees the number of the pass it is
  // running in.
  void RunDueMessages() override {
    ++passes;
    MessageLooperDefault::RunDueMessages();
  }
  std::atomic<int> passes{0};
};

TEST(MessageLooperTest, SelfPostWithNoDelayRunsInALaterPass) {
  hbtest::BasicRunningLooper<CountingLooper> runner;
  auto looper = runner.looper();
  Trace trace;
  int posted_in = -1;
  int ran_in = -1;
  std::promise<void> done;
  Gate gate;
  // Holding the looper lets steps 1 and 2 queue together, so both are due when the pass that runs
  // them starts.
  BlockLooper(*looper, gate);
  looper->PostRunnable(
      [&] {
        trace.Add(1);
        posted_in = looper->passes.load();
        // Posted from inside step 1, when step 2 is already waiting, so it comes after step 2 and
        // must also see a higher pass number than the one stored in posted_in.
        looper->PostRunnable(
            [&] {
              trace.Add(3);
              ran_in = looper->passes.load();
              done.set_value();
            },
            0);
      },
      0);
  looper->PostRunnable(trace.Step(2), 0);  // already queued: runs in the current pass
  gate.Open();
  done.get_future().wait();
  EXPECT_EQ(trace.steps(), (std::vector<int>{1, 2, 3}));
  EXPECT_GT(ran_in, posted_in);
}

// A chain of self-posts keeps polling the loop: I/O is not starved.
TEST(MessageLooperTest, SelfPostingChainLetsTheLoopPoll) {
  RunningLooper runner;
  auto looper = runner.looper();
  uv_check_t check;
  std::atomic<int> iterations{0};
  // libuv loops and handles may be used only from the loop's own thread, so the check handle is
  // set up in a task. Check callbacks run right after the loop polls for I/O, so the counter grows
  // by one per loop iteration.
  runner.RunSync([&] {
    uv_check_init(static_cast<uv_loop_t*>(looper->NativeHandle()), &check);
    check.data = &iterations;
    uv_check_start(&check, [](uv_check_t* h) { ++*static_cast<std::atomic<int>*>(h->data); });
  });
  std::promise<void> done;
  int start = 0;
  constexpr int kSteps = 1000;
  // Queued tasks hold this function by reference and call it again, so it must stay alive until
  // the chain ends; waiting on done ensures that. Each step posts the next only while it runs
  // itself, so the steps cannot be served together in one pass.
  std::function<void(int)> step = [&](int left) {
    if (left == 0) {
      done.set_value();
      return;
    }
    looper->PostRunnable([&step, left] { step(left - 1); }, 0);
  };
  runner.RunSync([&] {
    // Read on the looper's thread just before the chain starts, so iterations spent on setup are
    // not counted.
    start = iterations.load();
    step(kSteps);
  });
  done.get_future().wait();
  // A loop iteration may make only a limited number of passes, so 1000 steps need about 1000
  // divided by that limit. With a limit of 10, for example, at least 1000 / 10 - 1 = 99 iterations
  // would be required; the one taken off allows for a partly used iteration at the ends.
  EXPECT_GE(iterations.load() - start, kSteps / MessageLooperDefault::kMaxPassesPerIteration - 1);
  runner.RunSync([&] { uv_close(reinterpret_cast<uv_handle_t*>(&check), nullptr); });
}

TEST(MessageLooperTest, BadDelaysAreRefusedWithoutSpendingAnId) {
  RunningLooper runner;
  Looper& looper = *runner.looper();
  Gate gate;
  BlockLooper(looper, gate);  // id 1
  // Delays are in milliseconds and are turned into nanoseconds. The last case is the smallest
  // delay whose product no longer fits: 9223372036854 ms still does, 9223372036855 ms does not.
  const int64_t cases[] = {-1, INT64_MIN, INT64_MAX, INT64_MAX / 1000000 + 1};
  for (int64_t delay : cases) {
    SCOPED_TRACE(delay);
    hbtest::LogCapture capture;
    bool ran = false;
    EXPECT_EQ(looper.PostRunnable([&] { ran = true; }, delay), 0u);
    EXPECT_TRUE(capture.Contains(1, "Bad delay_time, please check!"));
    EXPECT_FALSE(ran);
  }
  // The blocking task took id 1, so getting 2 here shows that the four refused posts used none.
  EXPECT_EQ(looper.PostRunnable([] {}, 0), 2u);
  gate.Open();
}

TEST(MessageLooperTest, EmptyWorkIsRefused) {
  RunningLooper runner;
  Looper& looper = *runner.looper();
  EXPECT_EQ(looper.PostRunnable(std::function<void()>(), 0), 0u);
  EXPECT_EQ(looper.RunOrPost(std::function<void()>()), 0u);
  EXPECT_EQ(looper.PostMsg(nullptr, 0), 0u);
  // On the looper's own thread RunOrPost would call the function directly, so the empty check has
  // to cover that path as well as the posting one.
  runner.RunSync([&] { EXPECT_EQ(looper.RunOrPost(std::function<void()>()), 0u); });
  EXPECT_EQ(looper.PostRunnable([] {}, 0), 2u);  // RunSync's task was 1
}

TEST(MessageLooperTest, IsolateRule) {
  RunningLooper main_runner("main");
  RunningLooper isolated("isolatework", true);
  RunningLooper io("io");
  // This setting is global and holds a raw pointer, so it has to be cleared before the runner is
  // destroyed, or later tests would see a dead looper as the main one.
  internal::SetMainLooper(main_runner.looper().get());
  struct Case {
    const char* what;
    RunningLooper* from;  // null: a thread without a looper
    Looper* to;
    bool allowed;
  } cases[] = {
      {"isolated to main", &isolated, main_runner.looper().get(), false},
      {"isolated to io", &isolated, io.looper().get(), true},
      {"isolated to itself", &isolated, isolated.looper().get(), true},
      {"io to main", &io, main_runner.looper().get(), true},
      {"main to isolated", &main_runner, isolated.looper().get(), true},
      {"plain thread to main", nullptr, main_runner.looper().get(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hbtest::LogCapture capture;
    uint64_t id = 0;
    // The rule depends on which looper the posting thread belongs to, so the same lambda is run
    // either on the sender's looper or directly on the test thread, which has none.
    auto post = [&] { id = c.to->PostRunnable([] {}, 0); };
    if (c.from != nullptr) {
      c.from->RunSync(post);
    } else {
      post();
    }
    EXPECT_EQ(id != 0, c.allowed);
    // The log line must appear exactly when the post is refused, so an allowed post that logs it
    // fails too.
    EXPECT_EQ(capture.Contains(1, "Isolate looper is not allow post message to Man looper!"),
              !c.allowed);
  }
  internal::SetMainLooper(nullptr);
}

TEST(MessageLooperTest, RunOrPostRunsInlineOnItsOwnThread) {
  RunningLooper runner;
  Looper& looper = *runner.looper();
  runner.RunSync([&] {
    bool ran = false;
    // Zero here means that the work ran inline and nothing was queued, not that it was refused;
    // the flag tells the two apart. From another thread the same call posts and gives a real id.
    EXPECT_EQ(looper.RunOrPost([&] { ran = true; }), 0u);
    EXPECT_TRUE(ran);
  });
  std::promise<void> ran;
  EXPECT_NE(looper.RunOrPost([&] { ran.set_value(); }), 0u);
  ran.get_future().wait();
}

TEST(MessageLooperTest, RemoveMessage) {
  RunningLooper runner;
  Looper& looper = *runner.looper();
  // Ids start at 1 and 0 stands for a refused post, so 0 never names a queued message.
  EXPECT_FALSE(looper.RemoveMessage(0));
  Gate gate;
  BlockLooper(looper, gate);
  Trace trace;
  uint64_t a = looper.PostRunnable(trace.Step(1), 0);
  uint64_t b = looper.PostRunnable(trace.Step(2), 0);
  uint64_t c = looper.PostRunnable(trace.Step(3), 0);
  EXPECT_TRUE(looper.RemoveMessage(b));
  EXPECT_FALSE(looper.RemoveMessage(b));
  EXPECT_FALSE(looper.RemoveMessage(c + 100));
  gate.Open();
  // This empty task is posted behind the others with no delay, so when it returns the earlier ones
  // have run.
  runner.RunSync([] {});
  EXPECT_FALSE(looper.RemoveMessage(a));  // already ran
  EXPECT_EQ(trace.steps(), (std::vector<int>{1, 3}));
}

// Messages that are due together are still queued until each starts: an
// earlier one, or another thread meanwhile, can remove a later one.
TEST(MessageLooperTest, RemoveMessageReachesMessagesDueInTheSamePass) {
  RunningLooper runner;
  Looper& looper = *runner.looper();
  Gate gate;
  BlockLooper(looper, gate);
  Trace trace;
  Gate first_running;
  Gate removed_from_outside;
  uint64_t first = 0;
  uint64_t second = 0;
  uint64_t third = 0;
  // Starts with the opposite of the expected result, as the other flags here do, so a task that
  // never ran would fail the checks.
  bool removed_self = true;
  bool removed_second = false;
  const uint64_t before = looper.PostRunnable(trace.Step(0), 0);
  bool removed_before = true;
  // The task reads the ids of itself and of a later message, which this thread assigns as the
  // posts return. The closed gate keeps the looper from starting the task until all of them are
  // set.
  first = looper.PostRunnable(
      [&] {
        trace.Add(1);
        removed_before = looper.RemoveMessage(before);  // already ran
        removed_self = looper.RemoveMessage(first);     // running
        removed_second = looper.RemoveMessage(second);
        first_running.Open();
        // Keeps the pass in progress while the test thread removes the third message, so that
        // removal hits a message which is due but has not started.
        removed_from_outside.Wait();
      },
      0);
  second = looper.PostRunnable(trace.Step(2), 0);
  third = looper.PostRunnable(trace.Step(3), 0);
  looper.PostRunnable(trace.Step(4), 0);
  gate.Open();
  ASSERT_TRUE(first_running.Wait());
  EXPECT_TRUE(looper.RemoveMessage(third));
  EXPECT_FALSE(looper.RemoveMessage(third));
  removed_from_outside.Open();
  runner.RunSync([] {});
  EXPECT_FALSE(removed_before);
  EXPECT_FALSE(removed_self);
  EXPECT_TRUE(removed_second);
  // Step 2 was removed from inside the pass and step 3 from outside it, which leaves 0, 1 and 4.
  EXPECT_EQ(trace.steps(), (std::vector<int>{0, 1, 4}));
}

TEST(MessageLooperTest, PostQuitRefusesLaterPostsAndTwiceDoesNothing) {
  RunningLooper runner;
  auto looper = runner.looper();
  auto watchdog = std::make_shared<RecordingWatchdog>();
  // Installed while message 1 is already running, after the point where its first hook would be
  // called, so the recorded ids begin with 2.
  runner.RunSync([&] { looper->SetWatchdog(watchdog); });  // id 1
  Gate gate;
  BlockLooper(*looper, gate);  // id 2
  looper->PostQuit();          // stop task: id 3, the last one accepted
  looper->PostQuit();
  bool ran = false;
  // Each way of handing over work must refuse once quit was requested, even though the looper is
  // still blocked and has not yet reached its stop task.
  EXPECT_EQ(looper->PostRunnable([&] { ran = true; }, 0), 0u);
  EXPECT_EQ(looper->PostMsg(std::make_shared<RunnableMessageImpl>([&] { ran = true; }), 0), 0u);
  EXPECT_EQ(looper->RunOrPost([&] { ran = true; }), 0u);
  gate.Open();
  runner.Join();
  EXPECT_FALSE(ran);
  std::lock_guard<std::mutex> lock(watchdog->mutex);
  // Just one stop task was accepted: a second one from the repeated PostQuit would add another id
  // after 3.
  ASSERT_EQ(watchdog->before_ids, (std::vector<uint64_t>{2, 3}));
}

TEST(MessageLooperTest, QuitBeforeRunRunsNothing) {
  // Made without a runner, so that work and the quit request can both be queued before any thread
  // calls Run. Unlike a quit during a run, this drops even work that is already due. The join also
  // requires Run to return by itself.
  auto looper = std::make_shared<MessageLooperDefault>("early", false);
  bool ran = false;
  looper->PostRunnable([&] { ran = true; }, 0);
  looper->PostQuit();
  std::thread([&] { looper->Run(); }).join();
  EXPECT_FALSE(ran);
}

// Sets a flag when destroyed; tells whether a task was dropped unrun.
struct DropSensor {
  explicit DropSensor(std::atomic<bool>* dropped) : dropped_(dropped) {}
  ~DropSensor() { dropped_->store(true); }
  std::atomic<bool>* dropped_;
};

TEST(MessageLooperTest, StopDrainsDueMessagesAndDropsFutureOnes) {
  RunningLooper runner;
  auto looper = runner.looper();
  Trace trace;
  std::atomic<bool> future_dropped{false};
  // Everything is posted from one looper task, so all of it is queued before the stop task can
  // begin.
  runner.looper()->PostRunnable(
      [&, looper] {
        const int64_t due = MessageLooperImpl::Now() + 20 * 1000000;
        looper->PostRunnable(trace.Step(3), 20);  // due after the stop pass began
        // Once the outer task is gone, the queued lambda holds the last reference, so the flag is
        // set only when that lambda is destroyed.
        auto sensor = std::make_shared<DropSensor>(&future_dropped);
        looper->PostRunnable([&trace, sensor] { trace.Add(99); }, 3600 * 1000);
        // Due in the stop pass; keeps it busy until the 20 ms task is due.
        looper->PostRunnable(
            [&trace, due] {
              trace.Add(1);
              while (MessageLooperImpl::Now() <= due) std::this_thread::yield();
            },
            0);
        looper->PostQuit();
        looper->PostRunnable(trace.Step(98), 0);  // refused
      },
      0);
  runner.Join();
  looper->RemoveMessage(0);
  // Step 98 came after the quit and step 99 was due an hour later, so neither may appear; steps 1
  // and 3 were accepted and fell due in time.
  EXPECT_EQ(trace.steps(), (std::vector<int>{1, 3}));
  EXPECT_TRUE(future_dropped.load());
}

// Its destructor reports that the last reference is gone. Tests pass their only reference to a
// handle, so the flag tells when the handle released it.
struct Owner {
  explicit Owner(std::atomic<bool>* released) : released_(released) {}
  ~Owner() { released_->store(true); }
  std::atomic<bool>* released_;
};

TEST(MessageLooperTest, StopClosesHandlesOtherComponentsLeftOpen) {
  RunningLooper runner;
  auto looper = runner.looper();
  std::atomic<bool> released{false};
  uv_timer_t foreign_timer;  // not made by NewUvHandle: closed without a callback
  runner.RunSync([&] {
    auto* loop = static_cast<uv_loop_t*>(looper->NativeHandle());
    auto* tcp = NewUvHandle<uv_tcp_t>(loop, std::make_shared<Owner>(&released));
    ASSERT_EQ(uv_tcp_init(loop, tcp), 0);
    sockaddr_in addr;
    // Port 0 lets the system pick a free port, so the test does not clash with other programs.
    uv_ip4_addr("127.0.0.1", 0, &addr);
    ASSERT_EQ(uv_tcp_bind(tcp, reinterpret_cast<const sockaddr*>(&addr), 0), 0);
    ASSERT_EQ(uv_listen(reinterpret_cast<uv_stream_t*>(tcp), 8, [](uv_stream_t*, int) {}), 0);
    EXPECT_NE(UvHandleOwner<Owner>(AsUvHandle(tcp)), nullptr);
    uv_timer_init(loop, &foreign_timer);
    // An hour-long timer and a listening socket keep a libuv loop alive, so the loop cannot drain
    // by itself and stopping has to close them.
    uv_timer_start(
        &foreign_timer, [](uv_timer_t*) {}, 3600 * 1000, 0);
  });
  // Shows that the owner is still held while the handle is open, so the release seen below comes
  // from stopping.
  EXPECT_FALSE(released.load());
  runner.Stop();
  EXPECT_TRUE(released.load());
}

TEST(MessageLooperTest, ClosedHandleReleasesItsOwner) {
  RunningLooper runner;
  auto looper = runner.looper();
  std::atomic<bool> released{false};
  runner.RunSync([&] {
    auto* loop = static_cast<uv_loop_t*>(looper->NativeHandle());
    auto* timer = NewUvHandle<uv_timer_t>(loop, std::make_shared<Owner>(&released));
    uv_timer_init(loop, timer);
    CloseUvHandle(AsUvHandle(timer));
    // Calling uv_close twice on one handle is an error in libuv, so the wrapper has to notice that
    // closing has begun.
    CloseUvHandle(AsUvHandle(timer));  // already closing: nothing
  });
  // uv_close only starts the closing and the loop finishes it later, so the flag is not checked
  // inside the task above.
  runner.RunSync([] {});
  EXPECT_TRUE(released.load());
}

TEST(MessageLooperTest, WatchdogHooksNameEachMessage) {
  RunningLooper runner;
  auto looper = runner.looper();
  auto watchdog = std::make_shared<RecordingWatchdog>();
  looper->SetWatchdog(watchdog);  // from another thread: set on the looper's thread (id 1)
  auto lambda = [] {};
  const std::string lambda_name = typeid(lambda).name();
  // With the watchdog set as message 1, this post gets id 2 and the next one 3. The first four
  // calls are then before 2, after 2, before 3 and after 3, both messages named after the lambda's
  // type.
  uint64_t a = looper->PostRunnable(lambda, 0);
  auto message = std::make_shared<RunnableMessageImpl>(lambda);
  uint64_t b = looper->PostMsg(message, 0);
  runner.RunSync([] {});
  std::lock_guard<std::mutex> lock(watchdog->mutex);
  // The RunSync task goes through the same hooks and may add entries of its own, so the size is a
  // minimum, and the lock is needed because the looper may still be recording.
  ASSERT_GE(watchdog->calls.size(), 4u);
  EXPECT_EQ(watchdog->calls[0], "before " + std::to_string(a) + " " + lambda_name);
  EXPECT_EQ(watchdog->calls[1], "after " + std::to_string(a) + " " + lambda_name);
  EXPECT_EQ(watchdog->calls[2], "before " + std::to_string(b) + " " + lambda_name);
  EXPECT_EQ(watchdog->calls[3], "after " + std::to_string(b) + " " + lambda_name);
}

TEST(RunnableMessageImplTest, NamesItsCallable) {
  auto lambda = [] {};
  RunnableMessageImpl message(lambda);
  EXPECT_STREQ(message.Name(), typeid(lambda).name());
  EXPECT_EQ(message.What(), -1);
  EXPECT_EQ(message.Data(), nullptr);
  // Braces are needed here: with parentheses the line would declare a function instead of a
  // message.
  RunnableMessageImpl empty{std::function<void()>()};
  EXPECT_STREQ(empty.Name(), typeid(void).name());
}

}  // namespace
}  // namespace base::threading
