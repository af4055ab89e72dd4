#ifndef CORE_THREADING_THREAD_IMPL_H_
#define CORE_THREADING_THREAD_IMPL_H_

// The libuv thread behind base::threading::Thread. Internal; the host gets it
// through CreateThread. Thread contract as in thread.h.

#include <uv.h>

#include <functional>
#include <mutex>
#include <string>

#include "core/threading/thread.h"

namespace base::threading {

class ThreadImpl : public Thread {
 public:
  ThreadImpl(std::function<void(void*)> function, void* argument, const std::string& name);
  ThreadImpl(const ThreadImpl&) = delete;
  ThreadImpl& operator=(const ThreadImpl&) = delete;
  ~ThreadImpl() override;

  void* NativeHandle() override;
  bool Join() override;

  // Starts the thread; false when libuv could not start it.
  bool Start();
  // The full name; the kernel keeps only its first 15 bytes
  // (platform::KernelThreadName).
  const std::string& name() const { return name_; }

 protected:
  // The body run on the new thread.
  virtual void ThreadMain();

 private:
  static void Entry(void* self);

  std::mutex join_mutex_;
  bool joined_ = false;
  void* argument_;
  std::string name_;
  uv_thread_t thread_{};
  std::function<void(void*)> function_;
};

}  // namespace base::threading

#endif  // CORE_THREADING_THREAD_IMPL_H_
