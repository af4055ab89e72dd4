#ifndef CORE_THREADING_MESSAGE_HANDLER_H_
#define CORE_THREADING_MESSAGE_HANDLER_H_

// Coded messages in the style of a handler: a handler wraps one function,
// hands out messages (a code and an optional payload with its own deleter)
// and posts them to the looper it was made on; each message, when its turn
// comes, calls the handler function with itself.
//
//   auto handler = MessageHandler::Create([](std::shared_ptr<Message> m) {
//     if (m->What() == kReload) Reload(static_cast<Options*>(m->Data()));
//     return true;
//   });
//   handler->PostMessage(handler->ObtainMessage(kReload, std::move(payload)), 100);
//
// Queued messages hold their handler weakly: destroying the handler turns
// them into no-ops, and their payloads are still released. The payload goes
// with the last reference to its message, through the deleter given.
//
// Thread safety: ObtainMessage and PostMessage from any thread; the handler
// function runs on the handler's looper thread, one message at a time.

#include <cstdint>
#include <functional>
#include <memory>

#include "common/include/base_export.h"
#include "common/include/support_weak_shared_from_this.h"
#include "core/threading/message.h"

namespace base::threading {

class HB_EXPORT MessageHandler : public base::support_weak_shared_from_this<MessageHandler> {
 public:
  using Function = std::function<bool(std::shared_ptr<Message>)>;
  using Payload = std::unique_ptr<void, void (*)(void*)>;

  virtual ~MessageHandler() = default;

  // A message with code -1 and no payload.
  virtual std::shared_ptr<Message> ObtainMessage() = 0;
  // A message with `code` that owns `payload`.
  virtual std::shared_ptr<Message> ObtainMessage(int32_t code, Payload payload) = 0;
  // Queues `message` on this handler's looper after `delay_ms`; its task id,
  // or 0 when refused (the message and its payload are then released).
  virtual uint64_t PostMessage(std::shared_ptr<Message> message, int64_t delay_ms) = 0;
  // Calls the handler function; false for an empty one.
  virtual bool HandleMessage(std::shared_ptr<Message> message) = 0;

  // A handler on the calling thread's looper. On a thread without a looper
  // every post answers 0.
  static std::shared_ptr<MessageHandler> Create(Function function);
};

}  // namespace base::threading

#endif  // CORE_THREADING_MESSAGE_HANDLER_H_
