// test-label: threading
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/utils/app_lifecycle_util.h"
#include "common/utils/system_message_window.h"
#include "platform/message_window.h"
#include "platform/system_events.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

namespace util::applifecycle {
namespace {

using std::chrono::milliseconds;
namespace power = platform::power;
namespace window = platform::window;
constexpr milliseconds kPatience(30000);  // never a time limit, only a bound on a hang

// Records what it hears, in order, as text: "S" suspended, "R<ms>" resumed.
class RecordingListener : public IAppLifecycleListener {
 public:
  virtual ~RecordingListener() = default;
  // The frozen time becomes part of the text, so one comparison against a list such as {"S",
  // "R7250"} checks the order, the number and the values of the calls together.
  void OnAppResumed(uint64_t frozen_ms) override { Record("R" + std::to_string(frozen_ms)); }
  void OnAppSuspended() override { Record("S"); }

  // Returns a copy made under the lock, so a test can walk the result while notifications are
  // still being recorded.
  std::vector<std::string> heard() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }
  size_t count() const { return heard().size(); }

 protected:
  // Both callbacks go through this one hook, so a subclass can add behaviour to suspend and resume
  // by overriding it alone. The lock is released on return, which lets an override call back into
  // the manager without holding it.
  virtual void Record(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.push_back(what);
  }

 private:
  // Mutable because the const reader heard() has to lock it too.
  mutable std::mutex mutex_;
  std::vector<std::string> heard_;
};

// Never destroyed: the logger's worker reads the clock until the process ends.
hbtest::FakeClock& SharedClock() {
  static auto* clock = new hbtest::FakeClock();
  return *clock;
}

// Runs each test on the shared fake clock and tears the manager down afterwards. Tests that need a
// manager initialise it themselves. The clock is not rewound between tests, so expectations rest
// on differences in time, never on absolute readings.
class AppLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { util::time::internal::SetTimeSourceForTesting(clock_); }
  // Also runs after tests that never initialised a manager or have already uninitialised it, so
  // the call has to tolerate having nothing to tear down.
  void TearDown() override { UninitializeAppLifecycleManager(); }

  // Posts from another thread, as the system would, and pumps until `done`.
  template <typename Post>
  void PostFromElsewhereAndPump(Post post, const std::function<bool()>& done) {
    // The post must report exactly one receiving window. Joining before pumping works only because
    // a post queues its message and returns; if it waited for the handler, the join would never
    // finish.
    std::thread poster([post] { EXPECT_EQ(post(), 1); });
    poster.join();
    // A fatal assertion in a helper leaves only the helper: the failure is recorded, but the
    // calling test carries on with its next line.
    ASSERT_TRUE(window::RunUntil(done, kPatience));
  }

  // Pumps until the lifecycle state is `state` after posting `post`.
  template <typename Post>
  void PostAndAwaitState(Post post, AppLifecycleState state) {
    // Proves something only if the state is about to change. If the manager is already in `state`,
    // the condition holds before the posted message is handled, so tests that repeat an event use
    // Drain() instead.
    PostFromElsewhereAndPump(post, [state] { return GetCurrentAppLifecycleState() == state; });
  }

  // A marker message through the same queue: once it is handled, everything
  // posted before it has been handled too.
  void Drain() {
    // The fixture's address serves as owner id. An owner keeps its first callback for an event, so
    // calling Drain() again in the same test does not register a second counter, and one unlock
    // adds one.
    SystemMessageWindow::GetInstance().AddEventCallback(kSystemEventSessionUnLock,
                                                        reinterpret_cast<uint64_t>(this),
                                                        [this](uint64_t, int64_t) { ++unlocks_; });
    // Taken before the post, so the wait is for this marker and not an earlier one: on the second
    // Drain() of a test `unlocks_` is 1 and the target 2.
    int target = unlocks_ + 1;
    ASSERT_EQ(power::PostSessionUnlock(), 1);
    ASSERT_TRUE(window::RunUntil([&] { return unlocks_ >= target; }, kPatience));
  }

  hbtest::FakeClock* clock_ = &SharedClock();
  std::atomic<int> unlocks_{0};
};

TEST_F(AppLifecycleTest, WithoutManagerEverythingAnswersNeutrallyAndQuietly) {
  hbtest::LogCapture capture;
  RecordingListener listener;
  EXPECT_FALSE(AddAppLifecycleListener(&listener));
  EXPECT_FALSE(AddAppLifecycleListener(nullptr));
  EXPECT_FALSE(RemoveAppLifecycleListener(&listener));
  EXPECT_EQ(GetCurrentAppLifecycleState(), kAppLifecycleStateInitial);
  // Without a manager there is no time point to measure from, and the answer is 0 rather than a
  // reading of the clock.
  EXPECT_EQ(GetCurrentFrozenLikelyMillisAndReset(), 0u);
  EXPECT_TRUE(capture.Entries().empty());
  EXPECT_EQ(power::PostSuspend(), 0);  // no window is listening
}

TEST_F(AppLifecycleTest, ListenerRegistrationRules) {
  InitializeAppLifecycleManager();
  // Starts after initialisation, so that the single entry expected below can only come from the
  // refused null listener.
  hbtest::LogCapture capture;
  RecordingListener a, b;
  EXPECT_FALSE(AddAppLifecycleListener(nullptr));
  // Fatal, because the next line indexes the first entry and would read past the end of an empty
  // list.
  ASSERT_EQ(capture.Entries().size(), 1u);
  base::log::LogInfo entry = capture.Entries()[0];
  EXPECT_EQ(entry.level, 1);
  EXPECT_EQ(entry.message, "listener is null");
  EXPECT_EQ(entry.function, "util::applifecycle::AppLifecycleInfoManager::AddAppLifecycleListener");
  EXPECT_NE(entry.file.find("common/utils/app_lifecycle_manager"), std::string::npos);

  EXPECT_TRUE(AddAppLifecycleListener(&a));
  // A listener can be registered once only. The duplicate is refused, so one removal is enough to
  // take it out and the second removal below finds nothing.
  EXPECT_FALSE(AddAppLifecycleListener(&a));
  EXPECT_TRUE(AddAppLifecycleListener(&b));
  EXPECT_TRUE(RemoveAppLifecycleListener(&a));
  EXPECT_FALSE(RemoveAppLifecycleListener(&a));
  EXPECT_TRUE(AddAppLifecycleListener(&a));  // now after b
}

TEST_F(AppLifecycleTest, SuspendAndResumeReportTheFrozenTime) {
  InitializeAppLifecycleManager();
  RecordingListener listener;
  ASSERT_TRUE(AddAppLifecycleListener(&listener));
  hbtest::LogCapture capture;

  // These 500 ms pass before the suspend and must not be counted: the first resume reports 7250,
  // not 7750.
  clock_->AdvanceMsec(500);
  PostAndAwaitState(power::PostSuspend, kAppLifecycleStateSuspended);
  clock_->AdvanceMsec(7250);  // asleep
  PostAndAwaitState(power::PostResumeAutomatic, kAppLifecycleStateResumed);
  // Time spent awake between two sleeps is not frozen time either. Measuring from the first
  // suspend would give 7250 + 100 + 42 = 7392 at the second resume, where 42 is expected.
  clock_->AdvanceMsec(100);
  PostAndAwaitState(power::PostSuspend, kAppLifecycleStateSuspended);
  clock_->AdvanceMsec(42);
  PostAndAwaitState(power::PostResumeAutomatic, kAppLifecycleStateResumed);

  EXPECT_EQ(listener.heard(), (std::vector<std::string>{"S", "R7250", "S", "R42"}));
  EXPECT_TRUE(capture.Contains(6, "kSystemEventSleep"));
  EXPECT_TRUE(capture.Contains(6, "kSystemEventWakeUp"));
  // Every entry captured during the four transitions must come from the window's power handler, so
  // a log line added to the manager's notification path would fail here.
  for (const base::log::LogInfo& e : capture.Entries()) {
    EXPECT_EQ(e.function, "util::applifecycle::SystemMessageWindow::OnPowerBroadCast");
    EXPECT_NE(e.file.find("common/utils/system_message_window"), std::string::npos);
  }
}

TEST_F(AppLifecycleTest, RepeatedEventsOfOneKindNotifyOnce) {
  InitializeAppLifecycleManager();
  RecordingListener listener;
  ASSERT_TRUE(AddAppLifecycleListener(&listener));
  hbtest::LogCapture capture;
  ASSERT_EQ(power::PostSuspend(), 1);
  ASSERT_EQ(power::PostSuspend(), 1);
  // The state is already suspended after the first post, so waiting for the state could return
  // with the second post still queued. The marker guarantees that both were handled.
  Drain();
  ASSERT_EQ(power::PostResumeAutomatic(), 1);
  ASSERT_EQ(power::PostResumeAutomatic(), 1);
  Drain();
  // The clock does not move in this test, hence R0. A repeat that got through would show as a
  // second "S" or "R0".
  EXPECT_EQ(listener.heard(), (std::vector<std::string>{"S", "R0"}));
  size_t sleeps = 0;
  for (const base::log::LogInfo& e : capture.Entries()) sleeps += e.message == "kSystemEventSleep";
  EXPECT_EQ(sleeps, 2u);  // the second one only logs
}

TEST_F(AppLifecycleTest, WakeUpWithoutSleepCountsFromCreationOrReset) {
  InitializeAppLifecycleManager();
  RecordingListener listener;
  ASSERT_TRUE(AddAppLifecycleListener(&listener));
  // No suspend has happened yet, so the time point is still the one taken when the manager was
  // created, and the resume reports the full 1234 ms since then.
  clock_->AdvanceMsec(1234);
  PostAndAwaitState(power::PostResumeAutomatic, kAppLifecycleStateResumed);
  EXPECT_EQ(listener.heard(), (std::vector<std::string>{"R1234"}));

  // A resume leaves the time point where it was.
  clock_->AdvanceMsec(66);
  // 1234 + 66 = 1300; had the resume moved the time point, this would be 66. The call itself does
  // move it to the present, which is why the next answers are 0 and then 5.
  EXPECT_EQ(GetCurrentFrozenLikelyMillisAndReset(), 1300u);
  EXPECT_EQ(GetCurrentFrozenLikelyMillisAndReset(), 0u);
  clock_->AdvanceMsec(5);
  EXPECT_EQ(GetCurrentFrozenLikelyMillisAndReset(), 5u);
}

TEST_F(AppLifecycleTest, FrozenTimeUsesTheRealSteadyClockToo) {
  // Has to come before initialisation, because the manager takes its first time point on creation.
  // Otherwise the first difference would mix the fake clock with the real one.
  util::time::internal::SetTimeSourceForTesting(nullptr);  // the real CLOCK_BOOTTIME
  InitializeAppLifecycleManager();
  uint64_t first = GetCurrentFrozenLikelyMillisAndReset();
  uint64_t second = GetCurrentFrozenLikelyMillisAndReset();
  (void)first;
  // 2^40 ms is about 35 years, far above the gap between two adjacent calls. An unsigned
  // difference of minus one millisecond would wrap to 2^64 - 1 and fail.
  EXPECT_LT(second, uint64_t{1} << 40);  // never counts backwards into a huge value
}

TEST_F(AppLifecycleTest, LockUnlockAndLidRaiseEventsButNeverReachListeners) {
  InitializeAppLifecycleManager();
  RecordingListener listener;
  ASSERT_TRUE(AddAppLifecycleListener(&listener));
  std::vector<uint32_t> events;
  SystemMessageWindow& window = SystemMessageWindow::GetInstance();
  // One owner id is enough for all four, since the limit of one callback applies per owner and
  // event. `event` is captured by value because the loop variable changes.
  for (uint32_t event : {kSystemEventSessionLock, kSystemEventLidClosed, kSystemEventSessionUnLock,
                         kSystemEventLidOpened}) {
    window.AddEventCallback(event, 1,
                            [&events, event](uint64_t, int64_t) { events.push_back(event); });
  }
  hbtest::LogCapture capture;
  // Eight messages follow, of which four raise an event. Each post still returns 1, as the result
  // counts receiving windows and says nothing about whether the message was recognised.
  EXPECT_EQ(power::PostSessionLock(), 1);
  EXPECT_EQ(power::PostLidSwitch(false), 1);
  EXPECT_EQ(power::PostPowerSettingChange(power::Guid{1, 2, 3, {4}}, 0), 1);  // another setting
  EXPECT_EQ(power::PostLidSwitch(true), 1);
  // The lparam is 0 here, so the handler has to check it before reading a setting through it.
  EXPECT_EQ(
      window::PostSystemNotification(window::kPowerBroadcastMessage, power::kPowerSettingChange, 0),
      1);  // no record at all
  // Session code 5 and power code 0x7 match none of the registered events and must pass without a
  // callback.
  EXPECT_EQ(window::PostSystemNotification(window::kSessionChangeMessage, 5, 0), 1);
  EXPECT_EQ(window::PostSystemNotification(window::kPowerBroadcastMessage, 0x7, 0), 1);
  // Posted last, so its event also marks the end of the queue: once it is heard, the unrecognised
  // messages before it have been handled as well.
  EXPECT_EQ(power::PostSessionUnlock(), 1);
  ASSERT_TRUE(window::RunUntil([&] { return events.size() == 4; }, kPatience));
  // This is the order of posting. The callbacks were registered with unlock before lid opened, so
  // registration order would give a different list.
  EXPECT_EQ(events, (std::vector<uint32_t>{kSystemEventSessionLock, kSystemEventLidClosed,
                                           kSystemEventLidOpened, kSystemEventSessionUnLock}));
  EXPECT_EQ(listener.count(), 0u);
  EXPECT_EQ(GetCurrentAppLifecycleState(), kAppLifecycleStateInitial);
  EXPECT_TRUE(capture.Contains(6, "kSystemEventSessionLock"));
  EXPECT_TRUE(capture.Contains(6, "kSystemEventSessionUnLock"));
}

TEST_F(AppLifecycleTest, LidCallbackSeesTheRecordAsLparam) {
  InitializeAppLifecycleManager();
  power::PowerSetting seen{};
  SystemMessageWindow::GetInstance().AddEventCallback(
      kSystemEventLidOpened, 1, [&seen](uint64_t wparam, int64_t lparam) {
        EXPECT_EQ(wparam, power::kPowerSettingChange);
        // Copies the record during the call, so the checks after the pump do not depend on the
        // pointer outliving the callback.
        seen = *reinterpret_cast<const power::PowerSetting*>(lparam);
      });
  ASSERT_EQ(power::PostPowerSettingChange(power::kLidSwitchStateChange, 3), 1);
  // `seen` starts zeroed, so its data can equal 3 only after the callback has run. The value 3
  // raises the lid-opened event and arrives unchanged.
  ASSERT_TRUE(window::RunUntil([&] { return seen.data == 3; }, kPatience));
  EXPECT_EQ(seen.setting, power::kLidSwitchStateChange);
  EXPECT_EQ(seen.data_length, 4u);
}

TEST_F(AppLifecycleTest, OneOwnerKeepsItsFirstCallbackPerEvent) {
  // Works on the window without a manager or a message pump: DispatchEvent runs the callbacks
  // before it returns, so `calls` can be checked straight away.
  SystemMessageWindow& window = SystemMessageWindow::GetInstance();
  ASSERT_TRUE(window.CreateMessageWindow());
  std::vector<int> calls;
  window.AddEventCallback(kSystemEventSessionLock, 7,
                          [&](uint64_t, int64_t) { calls.push_back(1); });
  // Owner 7 already has a callback for this event, so this one is dropped and 2 never appears in
  // `calls`.
  window.AddEventCallback(kSystemEventSessionLock, 7,
                          [&](uint64_t, int64_t) { calls.push_back(2); });
  window.AddEventCallback(kSystemEventSessionLock, 8, [&](uint64_t, int64_t) {
    calls.push_back(3);
    // Added during the dispatch: heard from the next one on.
    window.AddEventCallback(kSystemEventSessionLock, 9,
                            [&](uint64_t, int64_t) { calls.push_back(4); });
  });
  // The 7 here is the message's wparam, not a choice of owner: owner 8 is called as well.
  window.DispatchEvent(kSystemEventSessionLock, 7, 0);
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
  // Callback 3 tries to add owner 9 again in this round. The repeat is ignored, so 4 is heard once
  // and not twice.
  window.DispatchEvent(kSystemEventSessionLock, 7, 0);
  EXPECT_EQ(calls, (std::vector<int>{1, 3, 1, 3, 4}));
  window.DestroyMessageWindow();
  window.DispatchEvent(kSystemEventSessionLock, 7, 0);  // every callback went with the window
  EXPECT_EQ(calls.size(), 5u);
}

TEST_F(AppLifecycleTest, InitialisingTwiceKeepsOneManagerAndOneRegistration) {
  InitializeAppLifecycleManager();
  RecordingListener listener;
  ASSERT_TRUE(AddAppLifecycleListener(&listener));
  PostAndAwaitState(power::PostSuspend, kAppLifecycleStateSuspended);
  // A second manager would start in the initial state with an empty listener list. The two checks
  // that follow would then see "initial" and a successful add.
  InitializeAppLifecycleManager();
  EXPECT_EQ(GetCurrentAppLifecycleState(), kAppLifecycleStateSuspended);  // same manager
  EXPECT_FALSE(AddAppLifecycleListener(&listener));                       // still registered
  PostAndAwaitState(power::PostResumeAutomatic, kAppLifecycleStateResumed);
  Drain();
  EXPECT_EQ(listener.heard(), (std::vector<std::string>{"S", "R0"}));
}

// Removes itself from inside its call.
class SelfRemovingListener : public RecordingListener {
 protected:
  // Removal happens on the notifying thread, in the middle of the notification. It therefore has
  // to return without waiting for the running call to end, because that call is this one.
  void Record(const std::string& what) override {
    RecordingListener::Record(what);
    EXPECT_TRUE(RemoveAppLifecycleListener(this));
  }
};

TEST_F(AppLifecycleTest, ListenerRemovingItselfDoesNotDisturbTheOthers) {
  InitializeAppLifecycleManager();
  RecordingListener first, last;
  SelfRemovingListener middle;
  ASSERT_TRUE(AddAppLifecycleListener(&first));
  // Sits between the other two on purpose of position: if removal shifted the list under a running
  // loop, `last` would be the one skipped and would lack its "S".
  ASSERT_TRUE(AddAppLifecycleListener(&middle));
  ASSERT_TRUE(AddAppLifecycleListener(&last));
  PostAndAwaitState(power::PostSuspend, kAppLifecycleStateSuspended);
  PostAndAwaitState(power::PostResumeAutomatic, kAppLifecycleStateResumed);
  EXPECT_EQ(first.heard(), (std::vector<std::string>{"S", "R0"}));
  EXPECT_EQ(middle.heard(), (std::vector<std::string>{"S"}));
  EXPECT_EQ(last.heard(), (std::vector<std::string>{"S", "R0"}));
}

TEST_F(AppLifecycleTest, UninitialiseDropsQueuedEventsAndForgetsListeners) {
  InitializeAppLifecycleManager();
  RecordingListener listener;
  ASSERT_TRUE(AddAppLifecycleListener(&listener));
  ASSERT_EQ(power::PostSuspend(), 1);  // queued, never pumped
  UninitializeAppLifecycleManager();
  // The suspend queued above went away with the window, so nothing is left to run, and the state
  // below is not changed by it.
  EXPECT_EQ(window::RunPending(), 0);
  EXPECT_EQ(GetCurrentAppLifecycleState(), kAppLifecycleStateInitial);
  EXPECT_EQ(power::PostSuspend(), 0);
  EXPECT_FALSE(RemoveAppLifecycleListener(&listener));

  // A fresh manager starts over, without the old listener.
  InitializeAppLifecycleManager();
  EXPECT_EQ(GetCurrentAppLifecycleState(), kAppLifecycleStateInitial);
  EXPECT_FALSE(RemoveAppLifecycleListener(&listener));
  PostAndAwaitState(power::PostSuspend, kAppLifecycleStateSuspended);
  EXPECT_EQ(listener.count(), 0u);
}

TEST_F(AppLifecycleTest, IsSuspendedIsNotImplemented) {
  hbtest::LogCapture capture;
  EXPECT_FALSE(IsSuspended());
  ASSERT_EQ(capture.Entries().size(), 1u);
  EXPECT_EQ(capture.Entries()[0].level, 1);
  EXPECT_EQ(capture.Entries()[0].message, "The interface has not yet been implemented.");
  EXPECT_EQ(capture.Entries()[0].function, "util::applifecycle::IsSuspended");
  EXPECT_NE(capture.Entries()[0].file.find("common/utils/app_lifecycle_util"), std::string::npos);
}

// Notes each call and fails when called after its removal has returned.
class GuardedListener : public IAppLifecycleListener {
 public:
  virtual ~GuardedListener() = default;
  void OnAppResumed(uint64_t) override { Check(); }
  void OnAppSuspended() override { Check(); }
  // Set by the removing thread and read by the notifying one, hence atomic, like the counters.
  std::atomic<bool> removed{false};
  std::atomic<int> calls_after_removal{0};
  std::atomic<int> calls{0};

 private:
  void Check() {
    ++calls;
    if (removed) ++calls_after_removal;
  }
};

TEST_F(AppLifecycleTest, ListenersComeAndGoOnOtherThreadsWhileEventsArrive) {
  InitializeAppLifecycleManager();
  RecordingListener steady;
  ASSERT_TRUE(AddAppLifecycleListener(&steady));
  constexpr int kCycles = 200;
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    // Suspend and resume strictly alternate, so no event is dropped as a repeat and each one
    // notifies: 200 cycles give 400 notifications.
    for (int i = 0; i < kCycles; ++i) {
      power::PostSuspend();
      power::PostResumeAutomatic();
    }
  });
  std::vector<std::thread> churners;
  for (int t = 0; t < 2; ++t) {
    churners.emplace_back([&] {
      while (!stop) {
        GuardedListener guarded;
        EXPECT_TRUE(AddAppLifecycleListener(&guarded));
        std::this_thread::yield();
        // May run while the main thread is inside a call to this listener. Removal must not return
        // until that call is over, since the object leaves scope a few lines later.
        EXPECT_TRUE(RemoveAppLifecycleListener(&guarded));
        guarded.removed = true;
        EXPECT_EQ(guarded.calls_after_removal.load(), 0);
      }  // destroyed right after its removal: a late call would be a use after free
    });
  }
  // Not fatal, so that a timeout still reaches the joins below. Returning early would destroy
  // joinable threads, which ends the process.
  EXPECT_TRUE(window::RunUntil([&] { return steady.count() == 2 * kCycles; }, kPatience));
  stop = true;
  poster.join();
  for (std::thread& t : churners) t.join();
  std::vector<std::string> heard = steady.heard();
  // Events stay in posting order however the other listeners come and go, so even positions hold
  // suspends and odd ones resumes.
  for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i][0], i % 2 == 0 ? 'S' : 'R');
}

}  // namespace
}  // namespace util::applifecycle
