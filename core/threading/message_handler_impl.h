#ifndef CORE_THREADING_MESSAGE_HANDLER_IMPL_H_
#define CORE_THREADING_MESSAGE_HANDLER_IMPL_H_

// The handler behind MessageHandler::Create: its looper (held strongly) and
// its function. Thread safety: as MessageHandler.

#include <memory>
#include <string>

#include "core/threading/looper.h"
#include "core/threading/message_handler.h"

namespace base::threading {

class MessageHandlerImpl : public MessageHandler {
 public:
  MessageHandlerImpl(std::shared_ptr<Looper> looper, Function function);

  std::shared_ptr<Message> ObtainMessage() override;
  std::shared_ptr<Message> ObtainMessage(int32_t code, Payload payload) override;
  uint64_t PostMessage(std::shared_ptr<Message> message, int64_t delay_ms) override;
  bool HandleMessage(std::shared_ptr<Message> message) override;

 private:
  std::shared_ptr<Looper> looper_;
  Function function_;
};

}  // namespace base::threading

#endif  // CORE_THREADING_MESSAGE_HANDLER_IMPL_H_
