/*
 * Binds a function to the looper of the thread that creates the handler. Messages obtained here
 * point back to the handler, so a posted one reaches HandleMessage through its own Run.
 */
#include "core/threading/message_handler_impl.h"

#include <utility>

#include "core/threading/looper_thread.h"
#include "core/threading/message_impl.h"

namespace base::threading {

std::shared_ptr<MessageHandler> MessageHandler::Create(Function function) {
  return std::make_shared<MessageHandlerImpl>(LooperThread::CurrentLooper(), std::move(function));
}

MessageHandlerImpl::MessageHandlerImpl(std::shared_ptr<Looper> looper, Function function)
    : looper_(std::move(looper)), function_(std::move(function)) {}

std::shared_ptr<Message> MessageHandlerImpl::ObtainMessage() {
  return ObtainMessage(-1, Payload(nullptr, nullptr));
}

std::shared_ptr<Message> MessageHandlerImpl::ObtainMessage(int32_t code, Payload payload) {
  // An empty unique pointer gives an empty shared one: its deleter is never
  // called.
  std::shared_ptr<void> shared_payload = std::move(payload);
  // Weak, so a queued message does not keep the handler alive.
  std::weak_ptr<MessageHandler> weak = weak_from_this_nothrow();
  // For an empty function target_type() is void's, so the name is still valid.
  return std::make_shared<MessageImpl>(code, function_.target_type().name(),
                                       std::move(shared_payload), std::move(weak));
}

uint64_t MessageHandlerImpl::PostMessage(std::shared_ptr<Message> message, int64_t delay_ms) {
  // Made on a thread without a looper: nothing to post to.
  if (looper_ == nullptr) return 0;
  // A message from another handler runs that handler's function, but on this looper.
  return looper_->PostMsg(std::move(message), delay_ms);
}

bool MessageHandlerImpl::HandleMessage(std::shared_ptr<Message> message) {
  // Calling an empty std::function would throw std::bad_function_call.
  if (!function_) return false;
  return function_(std::move(message));
}

}  // namespace base::threading
