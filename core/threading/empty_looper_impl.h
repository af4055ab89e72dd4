#ifndef CORE_THREADING_EMPTY_LOOPER_IMPL_H_
#define CORE_THREADING_EMPTY_LOOPER_IMPL_H_

// The looper "empty" that lookups answer where there is no real looper: it
// drops every task unrun and answers task id 0. Any thread.

#include <memory>

#include "core/threading/looper.h"

namespace base::threading {

class EmptyLooperImpl : public Looper {
 public:
  uint64_t RunOrPost(std::function<void()> task) override;
  uint64_t PostRunnable(std::function<void()> task, int64_t delay_ms) override;
  bool RemoveMessage(uint64_t) override { return true; }
  const char* Name() const override { return "empty"; }
  void* NativeHandle() override { return nullptr; }
  void Run() override {}
  void RunDueMessages() override {}
  void PostQuit() override {}
  bool IsIsolate() const override { return false; }
  void SetWatchdog(std::shared_ptr<Watchdog> watchdog) override;
  uint64_t PostMsg(std::shared_ptr<Message> message, int64_t delay_ms) override;

  // The process-wide instance.
  static const std::shared_ptr<Looper>& Instance();
};

}  // namespace base::threading

#endif  // CORE_THREADING_EMPTY_LOOPER_IMPL_H_
