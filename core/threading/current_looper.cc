#include "core/threading/current_looper.h"

#include <atomic>

namespace base::threading::internal {
namespace {

thread_local Looper* current_thread_looper = nullptr;
std::atomic<const Looper*> main_looper{nullptr};

}  // namespace

Looper* CurrentThreadLooper() { return current_thread_looper; }

void SetCurrentThreadLooper(Looper* looper) { current_thread_looper = looper; }

const Looper* MainLooper() { return main_looper.load(std::memory_order_acquire); }

void SetMainLooper(const Looper* looper) { main_looper.store(looper, std::memory_order_release); }

}  // namespace base::threading::internal

namespace base::internal {

// A looper's RunOrPost runs a task at once exactly on its current thread.
const RunnableExecutor* CurrentThreadExecutor() {
  return threading::internal::CurrentThreadLooper();
}

}  // namespace base::internal
