#include "core/threading/empty_looper_impl.h"

#include <utility>

#include "core/threading/message.h"
#include "core/threading/watchdog.h"

namespace base::threading {

uint64_t EmptyLooperImpl::RunOrPost(std::function<void()> task) {
  std::function<void()> dropped = std::move(task);
  return 0;
}

uint64_t EmptyLooperImpl::PostRunnable(std::function<void()> task, int64_t) {
  std::function<void()> dropped = std::move(task);
  return 0;
}

void EmptyLooperImpl::SetWatchdog(std::shared_ptr<Watchdog> watchdog) {
  std::shared_ptr<Watchdog> dropped = std::move(watchdog);
}

uint64_t EmptyLooperImpl::PostMsg(std::shared_ptr<Message> message, int64_t) {
  std::shared_ptr<Message> dropped = std::move(message);
  return 0;
}

const std::shared_ptr<Looper>& EmptyLooperImpl::Instance() {
  // Made on first use (nothing runs during static initialisation) and never
  // destroyed, so lookups from exit handlers still find it.
  static const std::shared_ptr<Looper>* instance =
      new std::shared_ptr<Looper>(std::make_shared<EmptyLooperImpl>());
  return *instance;
}

}  // namespace base::threading
