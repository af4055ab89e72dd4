// test-label: threading
#include "core/threading/watchdog_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/threading/looper_thread.h"
#include "core/threading/message_handler.h"
#include "core/threading/message_looper_impl.h"
#include "platform/message_window.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/log_capture.h"

namespace base::threading {
namespace {

using hbtest::Gate;
using hbtest::kLongWait;
using hbtest::RunningLooper;

constexpr int32_t kWorker = 3;
constexpr int32_t kNoSuchLooper = 9;  // watches the empty looper

int64_t NowMs() { return MessageLooperImpl::Now() / 1000000; }

struct Event {
  enum Kind { kBlocked, kLate, kSlow } kind;
  int32_t id;
  std::string name;
  uint64_t elapsed_ms;
  int64_t at_ms = 0;        // when the monitor heard of it
  std::string looper = "";  // name of the looper the monitor was called on
};

class RecordingMonitor : public Watchdog::Monitor {
 public:
  void OnBlocked(int32_t id) override { Add({Event::kBlocked, id, "", 0, 0, ""}); }
  void OnLateResponse(int32_t id, uint64_t elapsed) override {
    Add({Event::kLate, id, "", elapsed, 0, ""});
  }
  void OnSlowMessage(int32_t id, const char* name, uint64_t elapsed) override {
    Add({Event::kSlow, id, name, elapsed, 0, ""});
  }

  // Waits until some event satisfies `match`; that event.
  std::optional<Event> WaitFor(const std::function<bool(const Event&)>& match) {
    return events_.WaitFor(match);
  }
  // Waits for the `count`th event of `kind`; that event.
  std::optional<Event> WaitForCount(Event::Kind kind, size_t count) {
    return events_.WaitFor([kind](const Event& e) { return e.kind == kind; }, count);
  }
  std::vector<Event> Events() { return events_.values(); }

 private:
  void Add(Event event) {
    event.at_ms = NowMs();
    std::shared_ptr<Looper> current = LooperThread::CurrentLooper();
    event.looper = current ? current->Name() : "";
    events_.Add(std::move(event));
  }

  hbtest::Recorder<Event> events_;
};

std::unique_ptr<Watchdog::Config> MakeConfig(uint64_t slow, uint64_t hang, uint64_t ping) {
  auto config = std::make_unique<Watchdog::Config>();
  config->slow_threshold = slow;
  config->hang_timeout = hang;
  config->ping_interval = ping;
  return config;
}

// A watchdog of the test's own on a looper whose task ids the test can
// probe: every post the watchdog makes there advances them.
class OwnWatchdogTest : public ::testing::Test {
 protected:
  OwnWatchdogTest()
      : dog_looper_("dog"), dog_(std::make_shared<WatchdogImpl>(dog_looper_.looper())) {}
  ~OwnWatchdogTest() override {
    dog_looper_.Stop();
    LooperThread::UnInitializeLoopers();
    platform::window::RunPending();
  }

  uint64_t Probe(int64_t delay_ms = 0) {
    return dog_looper_.looper()->PostRunnable([] {}, delay_ms);
  }
  // Waits on the watchdog's looper for everything due within `delay_ms`.
  uint64_t ProbeAfter(int64_t delay_ms) {
    Gate gate;
    const uint64_t id = dog_looper_.looper()->PostRunnable([&] { gate.Open(); }, delay_ms);
    EXPECT_TRUE(gate.Wait());
    return id;
  }
  // Waits until the watchdog has posted `count` tasks on its looper since
  // the task `since`: task ids advance by one for each of those and each probe.
  bool WaitForWatchdogPosts(uint64_t since, uint64_t count) {
    const auto give_up = std::chrono::steady_clock::now() + kLongWait;
    for (uint64_t probes = 1;; ++probes) {
      if (ProbeAfter(20) - since - probes >= count) return true;
      if (std::chrono::steady_clock::now() > give_up) return false;
    }
  }

  RunningLooper dog_looper_;
  std::shared_ptr<WatchdogImpl> dog_;
};

TEST(WatchdogConfigTest, DefaultsAreTwoHundredMilliseconds) {
  const Watchdog::Config config;
  EXPECT_EQ(config.slow_threshold, 200u);
  EXPECT_EQ(config.hang_timeout, 200u);
  EXPECT_EQ(config.ping_interval, 200u);
}

TEST_F(OwnWatchdogTest, ConfigIsRaisedToItsMinimums) {
  struct Case {
    uint64_t slow, hang, ping;
    uint64_t want_slow, want_hang, want_ping;
  };
  const Case cases[] = {
      {50, 50, 50, 200, 200, 100},
      {0, 0, 0, 200, 200, 100},
      {200, 200, 100, 200, 200, 100},
      {300, 450, 150, 300, 450, 150},
  };
  EXPECT_FALSE(dog_->CheckerConfig(kNoSuchLooper).has_value());
  for (const Case& c : cases) {
    dog_->SetConfig(kNoSuchLooper, MakeConfig(c.slow, c.hang, c.ping));
    std::optional<Watchdog::Config> got = dog_->CheckerConfig(kNoSuchLooper);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->slow_threshold, c.want_slow) << c.slow;
    EXPECT_EQ(got->hang_timeout, c.want_hang) << c.hang;
    EXPECT_EQ(got->ping_interval, c.want_ping) << c.ping;
  }
  dog_->SetConfig(kNoSuchLooper, nullptr);  // ignored
  EXPECT_EQ(dog_->CheckerConfig(kNoSuchLooper)->hang_timeout, 450u);
}

TEST_F(OwnWatchdogTest, ALooperThatIsNotThereIsReportedBlockedOnceAfterTheRaisedTimes) {
  auto monitor = std::make_shared<RecordingMonitor>();
  dog_->SetConfig(kNoSuchLooper, MakeConfig(50, 50, 50));  // 200, 200, 100
  const int64_t added = NowMs();
  dog_->AddMonitor(kNoSuchLooper, monitor);
  std::optional<Event> blocked = monitor->WaitForCount(Event::kBlocked, 1);
  ASSERT_TRUE(blocked.has_value());
  EXPECT_EQ(blocked->id, kNoSuchLooper);
  EXPECT_EQ(blocked->looper, "dog");
  // Ping interval 100 + hang timeout 200, not the 50 + 50 asked for.
  EXPECT_GE(blocked->at_ms - added, 300);
}

TEST_F(OwnWatchdogTest, EnablingTwiceDoesNothingAndReEnablingStartsDelayed) {
  dog_->SetConfig(kNoSuchLooper, MakeConfig(200, 200, 200));  // a checker, not started
  uint64_t before = Probe();
  dog_->SetEnabled(true);  // already enabled
  EXPECT_EQ(Probe(), before + 1);
  dog_->SetEnabled(false);  // nothing was pending
  before = Probe();
  dog_->SetEnabled(false);
  EXPECT_EQ(Probe(), before + 1);
  // Held busy, the watchdog's looper runs no ping before the probes below
  // however slow this thread is.
  Gate release;
  dog_looper_.looper()->PostRunnable([&] { release.Wait(); }, 0);
  dog_->SetEnabled(true);  // queues the first ping, 3 intervals out
  EXPECT_EQ(Probe(), before + 4);
  before = Probe();
  dog_->SetEnabled(true);
  EXPECT_EQ(Probe(), before + 1);
  release.Open();
  ProbeAfter(0);  // the hold is over before its gate goes
}

TEST_F(OwnWatchdogTest, AfterReEnablingTheFirstPingWaitsThreeIntervals) {
  auto monitor = std::make_shared<RecordingMonitor>();
  dog_->AddMonitor(kNoSuchLooper, monitor);
  ASSERT_TRUE(monitor->WaitForCount(Event::kBlocked, 1).has_value());
  dog_->SetEnabled(false);
  const int64_t enabled = NowMs();
  dog_->SetEnabled(true);
  std::optional<Event> second = monitor->WaitForCount(Event::kBlocked, 2);
  ASSERT_TRUE(second.has_value());
  // 3 x 200 before the ping, then 200 + 200 before the time-out.
  EXPECT_GE(second->at_ms - enabled, 1000);
}

TEST_F(OwnWatchdogTest, RemovingTheLastMonitorStopsThePingsAndAddingRestartsThem) {
  LooperThread::InitializeLoopers("hbw");
  auto monitor = std::make_shared<RecordingMonitor>();
  auto other = std::make_shared<RecordingMonitor>();
  dog_->AddMonitor(kWorker, monitor);
  dog_->AddMonitor(kWorker, other);
  ProbeAfter(500);  // a few healthy cycles
  dog_->RemoveMonitor(kWorker, monitor);
  dog_->RemoveMonitor(kWorker, monitor);  // not there any more: nothing
  uint64_t before = Probe();
  EXPECT_TRUE(WaitForWatchdogPosts(before, 1));  // still pinging for `other`
  dog_->RemoveMonitor(kWorker, other);
  ProbeAfter(450);  // whatever was running settles
  before = Probe();
  const uint64_t window = ProbeAfter(1000);  // several ping intervals
  EXPECT_EQ(window, before + 1);
  EXPECT_EQ(Probe(), window + 1);
  // Held busy, the watchdog's looper cannot run the ping, and post its
  // time-out, before the probe below.
  Gate hold, held;
  dog_looper_.looper()->PostRunnable(
      [&] {
        held.Open();
        hold.Wait();
      },
      0);
  ASSERT_TRUE(held.Wait());
  dog_->AddMonitor(kWorker, monitor);
  before = Probe();
  hold.Open();
  EXPECT_EQ(before, window + 4);
  // The next ping goes at once: it runs ahead of any task queued after it
  // and has posted its time-out by then.
  uint64_t behind_ping = 0;
  dog_looper_.RunSync([&] { behind_ping = Probe(); });
  EXPECT_GE(behind_ping, before + 3);
  EXPECT_TRUE(WaitForWatchdogPosts(behind_ping, 1));  // answered: the cycle goes on
}

class WatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LooperThread::InitializeLoopers("hbw");
    watchdog_ = LooperThread::GetWatchdog();
    ASSERT_NE(watchdog_, nullptr);
  }
  void TearDown() override {
    watchdog_.reset();
    LooperThread::UnInitializeLoopers();
    platform::window::RunPending();
  }

  // Runs `fn` on `looper`'s thread and waits for it.
  static void RunOn(const std::shared_ptr<Looper>& looper, const std::function<void()>& fn) {
    Gate done;
    ASSERT_NE(looper->PostRunnable(
                  [&] {
                    fn();
                    done.Open();
                  },
                  0),
              0u);
    ASSERT_TRUE(done.Wait());
  }

  std::shared_ptr<Watchdog> watchdog_;
};

TEST_F(WatchdogTest, AMessageThatRunsLongIsReportedSlowWithItsName) {
  auto monitor = std::make_shared<RecordingMonitor>();
  watchdog_->AddMonitor(kWorker, monitor);
  std::function<void()> slow = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  const std::string name = slow.target_type().name();
  ASSERT_NE(LooperThread::WorkerLooper()->PostRunnable(slow, 0), 0u);
  std::optional<Event> event =
      monitor->WaitFor([&](const Event& e) { return e.kind == Event::kSlow && e.name == name; });
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->id, kWorker);
  EXPECT_GE(event->elapsed_ms, 300u);
  EXPECT_EQ(event->looper, "hbw.watchdog");
}

TEST_F(WatchdogTest, InstallingTheHooksLeavesNoUnmatchedAfterHook) {
  hbtest::LogCapture capture;
  auto monitor = std::make_shared<RecordingMonitor>();
  // Added from the watched looper's own thread and from another one.
  RunOn(LooperThread::IOLooper(), [&] { watchdog_->AddMonitor(2, monitor); });
  watchdog_->AddMonitor(kWorker, monitor);
  for (int round = 0; round < 3; ++round) {
    RunOn(LooperThread::IOLooper(), [] {});
    RunOn(LooperThread::WorkerLooper(), [] {});
  }
  EXPECT_FALSE(capture.Contains("Should not enter here, please check!"));
}

TEST_F(WatchdogTest, ASlowMessageOnTheMainLooperIsReported) {
  auto monitor = std::make_shared<RecordingMonitor>();
  watchdog_->AddMonitor(1, monitor);
  std::function<void()> slow = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  const std::string name = slow.target_type().name();
  ASSERT_NE(LooperThread::MainLooper()->PostRunnable(slow, 0), 0u);
  std::optional<Event> event;
  // The main looper runs only while this thread pumps its window messages.
  ASSERT_TRUE(platform::window::RunUntil(
      [&] {
        std::vector<Event> events = monitor->Events();
        auto it = std::find_if(events.begin(), events.end(), [&](const Event& e) {
          return e.kind == Event::kSlow && e.name == name;
        });
        if (it != events.end()) event = *it;
        return event.has_value();
      },
      kLongWait));
  EXPECT_EQ(event->id, 1);
  EXPECT_GE(event->elapsed_ms, 300u);
  EXPECT_EQ(event->looper, "hbw.watchdog");
}

TEST_F(WatchdogTest, AHandlersSlowMessageCarriesTheHandlerFunctionsName) {
  auto monitor = std::make_shared<RecordingMonitor>();
  watchdog_->AddMonitor(kWorker, monitor);
  const MessageHandler::Function function = [](std::shared_ptr<Message>) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
  };
  const std::string name = function.target_type().name();
  std::shared_ptr<MessageHandler> handler;
  RunOn(LooperThread::WorkerLooper(), [&] { handler = MessageHandler::Create(function); });
  ASSERT_NE(handler->PostMessage(handler->ObtainMessage(), 0), 0u);
  std::optional<Event> event =
      monitor->WaitFor([&](const Event& e) { return e.kind == Event::kSlow && e.name == name; });
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->id, kWorker);
  EXPECT_GE(event->elapsed_ms, 300u);
}

TEST_F(WatchdogTest, AStallGivesOneBlockedThenOneLateResponse) {
  auto monitor = std::make_shared<RecordingMonitor>();
  watchdog_->AddMonitor(kWorker, monitor);
  int64_t stall_start = 0;
  int64_t blocked_seen = 0;
  int64_t stall_end = 0;
  ASSERT_NE(LooperThread::WorkerLooper()->PostRunnable(
                [&] {
                  stall_start = NowMs();
                  // Blocked until the watchdog has noticed and a second has passed.
                  std::optional<Event> blocked = monitor->WaitFor([&](const Event& e) {
                    return e.kind == Event::kBlocked && e.at_ms >= stall_start;
                  });
                  blocked_seen = blocked ? blocked->at_ms : NowMs();
                  const int64_t left = stall_start + 1000 - NowMs();
                  if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
                  stall_end = NowMs();
                },
                0),
            0u);
  std::optional<Event> late = monitor->WaitFor([&](const Event& e) {
    return e.kind == Event::kLate && e.at_ms >= stall_end && stall_end != 0;
  });
  ASSERT_TRUE(late.has_value());
  std::vector<Event> events = monitor->Events();
  // Between the start of the stall and its late response: one blocked report.
  int blocked = 0;
  for (const Event& e : events) {
    EXPECT_EQ(e.looper, "hbw.watchdog");
    EXPECT_EQ(e.id, kWorker);
    if (e.at_ms < stall_start) continue;
    if (e.kind == Event::kLate && e.at_ms >= stall_end) break;
    if (e.kind == Event::kBlocked) ++blocked;
  }
  EXPECT_EQ(blocked, 1);
  // The ping went out before the stall began, or at the latest 400 ms before
  // the blocked report; either way it waited out the rest of the stall.
  const int64_t at_least = std::min(stall_end - stall_start, stall_end - blocked_seen + 400) - 2;
  EXPECT_GE(static_cast<int64_t>(late->elapsed_ms), at_least);
  EXPECT_GE(late->elapsed_ms, 400u);
}

TEST_F(WatchdogTest, AnAfterHookThatDoesNotMatchIsLogged) {
  hbtest::LogCapture capture;
  watchdog_->SetConfig(kWorker, MakeConfig(200, 200, 200));  // a checker, idle
  const uint64_t id = uint64_t{1} << 60;
  RunOn(LooperThread::WorkerLooper(), [&] {
    watchdog_->OnMessageBeforeRun(id, "first");
    watchdog_->OnMessageAfterRun(id, "second");  // another name: logged, kept
    watchdog_->OnMessageAfterRun(id, "first");   // matches
    watchdog_->OnMessageAfterRun(id, "first");   // gone by now: logged
  });
  RunOn(LooperThread::IOLooper(), [&] {
    watchdog_->OnMessageAfterRun(id, "unwatched");  // no checker for io
  });
  int logged = 0;
  for (const base::log::LogInfo& info : capture.Entries()) {
    if (info.message.find("Should not enter here, please check!") == std::string::npos) continue;
    ++logged;
    EXPECT_EQ(info.level, 1);
    EXPECT_EQ(info.function, "base::threading::LooperCheckerImpl::OnMessageAfterRun");
  }
  EXPECT_EQ(logged, 2);
}

TEST_F(WatchdogTest, MonitorsThatAreGoneAreSkipped) {
  auto gone = std::make_shared<RecordingMonitor>();
  auto kept = std::make_shared<RecordingMonitor>();
  watchdog_->AddMonitor(kNoSuchLooper, gone);
  watchdog_->AddMonitor(kNoSuchLooper, kept);
  gone.reset();
  std::optional<Event> blocked = kept->WaitForCount(Event::kBlocked, 1);
  ASSERT_TRUE(blocked.has_value());
  EXPECT_EQ(blocked->id, kNoSuchLooper);
  EXPECT_EQ(blocked->looper, "hbw.watchdog");
}

}  // namespace
}  // namespace base::threading
