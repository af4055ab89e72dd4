#ifndef CORE_THREADING_MESSAGE_IMPL_H_
#define CORE_THREADING_MESSAGE_IMPL_H_

// A handler's message: a code, a name (the handler function's type name, by
// which the watchdog reports it), a shared payload and a weak reference to
// the handler that runs it.
//
// Thread safety: immutable after construction; Run on the looper's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "core/threading/message.h"
#include "core/threading/message_handler.h"

namespace base::threading {

class MessageImpl : public Message {
 public:
  MessageImpl(int32_t code, std::string name, std::shared_ptr<void> payload,
              std::weak_ptr<MessageHandler> handler);

  int32_t What() override { return code_; }
  void* Data() override { return payload_.get(); }
  // Hands the message to its handler, if the handler still exists.
  void Run() override;
  const char* Name() override { return name_.c_str(); }

 private:
  const int32_t code_;
  const std::string name_;
  const std::shared_ptr<void> payload_;
  const std::weak_ptr<MessageHandler> handler_;
};

}  // namespace base::threading

#endif  // CORE_THREADING_MESSAGE_IMPL_H_
