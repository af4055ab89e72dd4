// test-label: threading
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/processing/ipc_client_channel.h"
#include "tests/core/processing/ipc_test_support.h"

namespace base::processing {
namespace {

class ChannelThreadingTest : public hbtest::IpcTest {};

// Sends from several threads while another disconnects: each send is
// either refused or accepted, every accepted request gets its callback at
// most once, and nothing races.
TEST_F(ChannelThreadingTest, SendsFromSeveralThreadsDuringADisconnect) {
  internal::SetIpcTimeoutMsForTesting(100);
  hbtest::RecordingDelegate events;
  int peer = -1;
  auto channel = hbtest::AcceptOverSocketPair(Worker(), Io(), &peer);
  channel->SetDelegate(&events);
  channel->Connect();
  ASSERT_TRUE(hbtest::RawLogIn(peer));
  ASSERT_TRUE(events.WaitFor("connected"));

  std::atomic<int> accepted{0};
  std::atomic<int> callbacks{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 200; ++i) {
        bool sent = channel->Send(
            CreateIPCMessage(3), [&](IPCMessage*, std::shared_ptr<IPCMessage>) { ++callbacks; },
            Io());
        if (sent) ++accepted;
      }
    });
  }
  go = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  channel->Disconnect();
  for (auto& sender : senders) sender.join();
  // Every accepted request is answered (empty) once: queued at once, written
  // ones after their time-out.
  ASSERT_TRUE(hbtest::WaitUntil([&] { return callbacks.load() == accepted.load(); }));
  hbtest::RunOn(Worker(), [] {});
  hbtest::RunOn(Io(), [] {});
  EXPECT_EQ(callbacks.load(), accepted.load());
  EXPECT_EQ(events.Count("disconnected"), 0u);
  close(peer);
}

}  // namespace
}  // namespace base::processing
