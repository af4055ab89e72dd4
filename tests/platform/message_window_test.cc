// test-label: threading
#include "platform/message_window.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_quit.h"

namespace platform::window {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kPatience(30000);  // a loaded machine can be slow; never a time limit

struct Received {
  std::vector<uint32_t> messages;
  std::vector<std::string> payloads;
  std::vector<uint64_t> wparams;
};

thread_local Received* t_received = nullptr;

int64_t RecordingProc(WindowHandle, uint32_t message, uint64_t wparam, int64_t,
                      const void* payload) {
  if (t_received == nullptr) return 0;
  t_received->messages.push_back(message);
  t_received->wparams.push_back(wparam);
  t_received->payloads.push_back(payload ? *static_cast<const std::string*>(payload) : "");
  return 0;
}

class MessageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterWindowClass("TestClass", RecordingProc);
    t_received = &received_;
    window_ = CreateMessageWindow("TestClass");
    ASSERT_NE(window_, kNoWindow);
  }
  void TearDown() override {
    DestroyMessageWindow(window_);
    t_received = nullptr;
  }
  Received received_;
  WindowHandle window_ = kNoWindow;
};

TEST_F(MessageWindowTest, ClassRegistrationIsIdempotentAndUnknownClassFails) {
  EXPECT_FALSE(RegisterWindowClass("TestClass", nullptr));
  EXPECT_EQ(CreateMessageWindow("NoSuchClass"), kNoWindow);
}

TEST_F(MessageWindowTest, PostsFromAnotherThreadArriveInOrderWithPayloads) {
  std::thread poster([this] {
    for (uint32_t i = 0; i < 100; ++i) {
      auto payload = std::make_shared<const std::string>("p" + std::to_string(i));
      EXPECT_EQ(PostWindowMessage(window_, kUserMessage + 1, i, 0, payload), 0);
    }
  });
  poster.join();
  EXPECT_TRUE(RunUntil([&] { return received_.messages.size() == 100; }, kPatience));
  for (uint64_t i = 0; i < 100; ++i) {
    EXPECT_EQ(received_.wparams[i], i);
    EXPECT_EQ(received_.payloads[i], "p" + std::to_string(i));
  }
}

TEST_F(MessageWindowTest, DestroyDropsQueuedWorkAndLaterPostsFail) {
  ASSERT_EQ(PostWindowMessage(window_, kUserMessage, 1, 0), 0);
  ASSERT_EQ(SetWindowTimer(window_, 1, milliseconds(0)), 0);
  ASSERT_TRUE(DestroyMessageWindow(window_));
  EXPECT_FALSE(IsWindowAlive(window_));
  EXPECT_EQ(PostWindowMessage(window_, kUserMessage, 2, 0), EINVAL);
  EXPECT_EQ(SetWindowTimer(window_, 1, milliseconds(0)), EINVAL);
  EXPECT_EQ(RunPending(), 0);
  EXPECT_TRUE(received_.messages.empty());
  EXPECT_FALSE(DestroyMessageWindow(window_));
}

TEST_F(MessageWindowTest, TimersFireNeverEarlyAndOneIdReplacesItself) {
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(SetWindowTimer(window_, 7, milliseconds(200)), 0);
  ASSERT_EQ(SetWindowTimer(window_, 7, milliseconds(50)), 0);  // replaces the first
  ASSERT_TRUE(RunUntil([&] { return !received_.messages.empty(); }, kPatience));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(50));
  EXPECT_EQ(received_.messages[0], kTimerMessage);
  EXPECT_EQ(received_.wparams[0], 7u);
  // It repeats until killed.
  ASSERT_TRUE(RunUntil([&] { return received_.messages.size() >= 2; }, kPatience));
  EXPECT_TRUE(KillWindowTimer(window_, 7));
  EXPECT_FALSE(KillWindowTimer(window_, 7));
  size_t seen = received_.messages.size();
  EXPECT_EQ(RunOne(milliseconds(120)), PumpResult::kTimedOut);
  EXPECT_EQ(received_.messages.size(), seen);
}

TEST_F(MessageWindowTest, TimersBelongToTheOwnerThread) {
  int result = 0;
  bool killed = true;
  std::thread other([&] {
    result = SetWindowTimer(window_, 1, milliseconds(1));
    killed = KillWindowTimer(window_, 1);
  });
  other.join();
  EXPECT_EQ(result, EINVAL);
  EXPECT_FALSE(killed);
  bool destroyed = true;
  std::thread([&] { destroyed = DestroyMessageWindow(window_); }).join();
  EXPECT_FALSE(destroyed);
  EXPECT_TRUE(IsWindowAlive(window_));
}

TEST_F(MessageWindowTest, WakeupFdTurnsReadableForPostsAndDueTimers) {
  int fd = WakeupFd();
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  std::thread([this] { PostWindowMessage(window_, kUserMessage, 5, 0); }).join();
  ASSERT_EQ(poll(&p, 1, static_cast<int>(kPatience.count())), 1);
  EXPECT_EQ(DispatchReady(), 1);
  EXPECT_EQ(received_.wparams.back(), 5u);
  EXPECT_EQ(poll(&p, 1, 0), 0);

  ASSERT_EQ(SetWindowTimer(window_, 3, milliseconds(30),
                           [](WindowHandle, uint32_t id) {
                             if (t_received) t_received->wparams.push_back(100 + id);
                           }),
            0);
  ASSERT_EQ(poll(&p, 1, static_cast<int>(kPatience.count())), 1);
  EXPECT_EQ(DispatchReady(), 1);
  EXPECT_EQ(received_.wparams.back(), 103u);
  KillWindowTimer(window_, 3);
}

TEST_F(MessageWindowTest, QuitMessageEndsThePump) {
  PostWindowMessage(window_, kUserMessage, 1, 0);
  PostQuitMessage(3);
  EXPECT_EQ(RunOne(milliseconds(0)), PumpResult::kQuit);
  EXPECT_FALSE(RunUntil([] { return false; }, kPatience));  // returns at once on quit
  int code = -1;
  EXPECT_TRUE(TakeQuitMessage(code));
  EXPECT_EQ(code, 3);
  EXPECT_FALSE(TakeQuitMessage(code));
  EXPECT_EQ(RunOne(milliseconds(0)), PumpResult::kDispatched);
}

TEST_F(MessageWindowTest, SystemNotificationsReachRegisteredWindowsOnTheirThreads) {
  std::atomic<int> other_received{0};
  std::atomic<bool> other_ready{false};
  std::atomic<bool> stop{false};
  std::thread other([&] {
    Received mine;
    t_received = &mine;
    WindowHandle w = CreateMessageWindow("TestClass");
    RegisterForSystemNotifications(w);
    other_ready = true;
    RunUntil([&] { return !mine.messages.empty() || stop.load(); }, kPatience);
    other_received = static_cast<int>(mine.messages.size());
    DestroyMessageWindow(w);
    t_received = nullptr;
  });
  while (!other_ready) std::this_thread::yield();
  WindowHandle unregistered = CreateMessageWindow("TestClass");
  ASSERT_TRUE(RegisterForSystemNotifications(window_));
  EXPECT_EQ(PostSystemNotification(kPowerBroadcastMessage, 0x4, 0), 2);
  ASSERT_TRUE(RunUntil([&] { return !received_.messages.empty(); }, kPatience));
  EXPECT_EQ(received_.messages[0], kPowerBroadcastMessage);
  EXPECT_EQ(received_.wparams[0], 0x4u);
  other.join();
  EXPECT_EQ(other_received, 1);
  UnregisterForSystemNotifications(window_);
  EXPECT_EQ(PostSystemNotification(kSessionChangeMessage, 7, 0), 0);
  DestroyMessageWindow(unregistered);
}

}  // namespace
}  // namespace platform::window
