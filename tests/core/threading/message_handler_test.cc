// test-label: threading
#include "core/threading/message_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "core/threading/looper_thread.h"
#include "tests/core/threading/running_looper.h"

namespace base::threading {
namespace {

using hbtest::Gate;
using hbtest::RunningLooper;
using hbtest::WaitUntil;

// Checks how messages are made, posted and handled through a handler tied to the looper of the
// thread that creates it. Tests usually build the handler on the runner's thread, post from the
// test thread and use gates to learn when the looper has acted. The counter here is shared with
// the payload deleter, so it shows when a message finally let go of its data, whether it was
// handled, skipped or refused.
std::atomic<int> g_deleted{0};

// A payload whose deleter counts its calls.
MessageHandler::Payload CountedPayload(int value) {
  return MessageHandler::Payload(new int(value), [](void* p) {
    ++g_deleted;
    delete static_cast<int*>(p);
  });
}

class MessageHandlerTest : public ::testing::Test {
 protected:
  // The counter is global, so without this reset the exact comparisons with 1 would depend on
  // which tests ran before.
  void SetUp() override { g_deleted = 0; }

  // A handler made on the looper's thread, as the host makes one.
  std::shared_ptr<MessageHandler> MakeHandler(MessageHandler::Function function) {
    // The task borrows both locals by reference, so this relies on RunSync returning only after
    // the task has run.
    std::shared_ptr<MessageHandler> handler;
    runner_.RunSync([&] { handler = MessageHandler::Create(std::move(function)); });
    return handler;
  }

  // Destroyed after the test body's locals, so a task still queued when a body ends must not refer
  // to them.
  RunningLooper runner_;
};

TEST_F(MessageHandlerTest, MessageCarriesCodeAndPayloadAndItsDeleterRunsOnce) {
  Gate handled;
  int32_t code = 0;
  int value = 0;
  bool on_looper = false;
  // The plain locals are written before the gate opens and read only after Wait returns; keep Open
  // as the last step that touches shared state.
  auto handler = MakeHandler([&](std::shared_ptr<Message> message) {
    code = message->What();
    value = *static_cast<int*>(message->Data());
    on_looper = LooperThread::IsCurrentLooper(runner_.looper());
    handled.Open();
    return true;
  });
  std::shared_ptr<Message> message = handler->ObtainMessage(7, CountedPayload(42));
  EXPECT_EQ(message->What(), 7);
  ASSERT_NE(handler->PostMessage(message, 0), 0u);
  ASSERT_TRUE(handled.Wait());
  EXPECT_EQ(code, 7);
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(on_looper);
  message.reset();  // the caller's reference; the looper lets go of its own
  ASSERT_TRUE(WaitUntil([] { return g_deleted.load() > 0; }));
  // The wait above proves at least one deletion. Stopping the looper first means a second deletion
  // on its thread would already be counted when the exact check runs.
  runner_.Stop();
  EXPECT_EQ(g_deleted.load(), 1);
}

TEST_F(MessageHandlerTest, MessageWithoutArgumentsHasNoCodeOrPayload) {
  auto handler = MakeHandler([](std::shared_ptr<Message>) { return true; });
  std::shared_ptr<Message> message = handler->ObtainMessage();
  EXPECT_EQ(message->What(), -1);
  EXPECT_EQ(message->Data(), nullptr);
  std::shared_ptr<Message> empty_payload =
      handler->ObtainMessage(3, MessageHandler::Payload(nullptr, nullptr));
  EXPECT_EQ(empty_payload->Data(), nullptr);
}

TEST_F(MessageHandlerTest, MessagesAreNamedAfterTheHandlerFunction) {
  auto lambda = [](std::shared_ptr<Message>) { return true; };
  // MakeHandler takes its argument by value and moves from that copy, so this one keeps its target
  // for the comparisons.
  const MessageHandler::Function function = lambda;
  auto handler = MakeHandler(function);
  EXPECT_STREQ(handler->ObtainMessage()->Name(), function.target_type().name());
  EXPECT_STREQ(handler->ObtainMessage(1, CountedPayload(1))->Name(), function.target_type().name());
  // An empty std::function reports void as its target type. Handling must answer false here, since
  // calling an empty function would throw.
  auto empty = MakeHandler(MessageHandler::Function());
  EXPECT_STREQ(empty->ObtainMessage()->Name(), typeid(void).name());
  EXPECT_FALSE(empty->HandleMessage(empty->ObtainMessage()));
}

TEST_F(MessageHandlerTest, HandlerDestroyedBeforeItsDelayedMessageLeavesANoOp) {
  std::atomic<int> handled{0};
  auto handler = MakeHandler([&](std::shared_ptr<Message>) {
    ++handled;
    return true;
  });
  // The looper is held until the handler is gone, however late that is.
  Gate release;
  runner_.looper()->PostRunnable([&] { release.Wait(); }, 0);
  EXPECT_NE(handler->PostMessage(handler->ObtainMessage(1, CountedPayload(1)), 50), 0u);
  handler.reset();  // the queued message held it weakly
  // The looper is still held, so the queued message keeps its payload even though the handler is
  // gone.
  EXPECT_EQ(g_deleted.load(), 0);
  release.Open();
  Gate later;
  // Posted after the 50 ms message and due after 100 ms, so once it runs the earlier message has
  // had its turn.
  runner_.looper()->PostRunnable([&] { later.Open(); }, 100);
  ASSERT_TRUE(later.Wait());
  ASSERT_TRUE(WaitUntil([] { return g_deleted.load() > 0; }));
  EXPECT_EQ(handled.load(), 0);
  EXPECT_EQ(g_deleted.load(), 1);
}

TEST_F(MessageHandlerTest, AMessageRunsOnThePostingHandlersLooperWithItsOwnHandler) {
  RunningLooper other("other");
  Gate handled;
  bool on_other = false;
  std::shared_ptr<MessageHandler> owner = MakeHandler([&](std::shared_ptr<Message>) {
    on_other = LooperThread::IsCurrentLooper(other.looper());
    handled.Open();
    return true;
  });
  // This handler's function never opens the gate, so the test passes only if the message goes to
  // its owner's function.
  std::shared_ptr<MessageHandler> poster;
  other.RunSync(
      [&] { poster = MessageHandler::Create([](std::shared_ptr<Message>) { return false; }); });
  ASSERT_NE(poster->PostMessage(owner->ObtainMessage(), 0), 0u);
  ASSERT_TRUE(handled.Wait());
  EXPECT_TRUE(on_other);
}

TEST_F(MessageHandlerTest, PostingAfterTheLooperQuitAnswersZeroAndFreesThePayload) {
  auto handler = MakeHandler([](std::shared_ptr<Message>) { return true; });
  runner_.Stop();
  // The message is a temporary that dies with this statement, so the count can be read at once,
  // without waiting.
  EXPECT_EQ(handler->PostMessage(handler->ObtainMessage(2, CountedPayload(2)), 0), 0u);
  EXPECT_EQ(g_deleted.load(), 1);
}

TEST_F(MessageHandlerTest, AHandlerWithoutALooperAnswersZero) {
  std::shared_ptr<MessageHandler> handler;
  std::thread plain(
      [&] { handler = MessageHandler::Create([](std::shared_ptr<Message>) { return true; }); });
  plain.join();
  EXPECT_EQ(handler->PostMessage(handler->ObtainMessage(4, CountedPayload(4)), 0), 0u);
  // A null message is refused as well; the count of 1 below comes from the message with code 4.
  EXPECT_EQ(handler->PostMessage(nullptr, 0), 0u);
  EXPECT_EQ(g_deleted.load(), 1);
}

TEST_F(MessageHandlerTest, HandleMessageAnswersTheFunctionsAnswer) {
  // Code 5 gives true, while a message made without arguments carries -1 and gives false.
  auto yes = MakeHandler([](std::shared_ptr<Message> m) { return m->What() == 5; });
  EXPECT_TRUE(yes->HandleMessage(yes->ObtainMessage(5, MessageHandler::Payload(nullptr, nullptr))));
  EXPECT_FALSE(yes->HandleMessage(yes->ObtainMessage()));
}

}  // namespace
}  // namespace base::threading
