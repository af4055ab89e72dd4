#include "core/threading/thread_impl.h"

#include <pthread.h>

#include <utility>

#include "common/log/logging.h"
#include "platform/current_thread.h"

namespace base::threading {

Thread::~Thread() = default;

std::string Thread::CurrentThreadId() {
  return std::to_string(static_cast<unsigned long>(platform::CurrentThreadId()));
}

void* Thread::CurrentThreadRaw() { return reinterpret_cast<void*>(::pthread_self()); }

std::uint32_t Thread::CurrentThreadPort() { return 0; }

ThreadImpl::ThreadImpl(std::function<void(void*)> function, void* argument, const std::string& name)
    : argument_(argument), name_(name), function_(std::move(function)) {}

ThreadImpl::~ThreadImpl() { Join(); }

bool ThreadImpl::Start() {
  int rc = uv_thread_create(&thread_, &ThreadImpl::Entry, this);
  if (rc != 0) {
    HB_LOG_FAULT << "start thread " << name_ << " failed: " << uv_strerror(rc);
    // Nothing to wait for: the destructor must not join a thread that never ran.
    joined_ = true;
    return false;
  }
  return true;
}

void* ThreadImpl::NativeHandle() { return reinterpret_cast<void*>(thread_); }

bool ThreadImpl::Join() {
  std::lock_guard<std::mutex> lock(join_mutex_);
  if (joined_) return true;
  joined_ = uv_thread_join(&thread_) == 0;
  return joined_;
}

void ThreadImpl::Entry(void* self) { static_cast<ThreadImpl*>(self)->ThreadMain(); }

void ThreadImpl::ThreadMain() {
  if (!name_.empty()) platform::SetCurrentThreadName(name_);
  if (function_) function_(argument_);
}

std::unique_ptr<Thread> CreateThread(std::function<void(void*)> function, void* argument,
                                     const std::string& name) {
  auto thread = std::make_unique<ThreadImpl>(std::move(function), argument, name);
  if (!thread->Start()) return nullptr;
  return thread;
}

}  // namespace base::threading
