/*
 * Messages share ownership of their payload and look up their handler only when run.
 */
#include "core/threading/message_impl.h"

#include <utility>

namespace base::threading {

MessageImpl::MessageImpl(int32_t code, std::string name, std::shared_ptr<void> payload,
                         std::weak_ptr<MessageHandler> handler)
    : code_(code),
      name_(std::move(name)),
      payload_(std::move(payload)),
      handler_(std::move(handler)) {}

void MessageImpl::Run() {
  // The strong reference keeps the handler alive until HandleMessage returns, even if its last
  // other owner lets go.
  std::shared_ptr<MessageHandler> handler = handler_.lock();
  if (!handler) return;
  (void)handler->HandleMessage(std::enable_shared_from_this<Message>::shared_from_this());
}

}  // namespace base::threading
