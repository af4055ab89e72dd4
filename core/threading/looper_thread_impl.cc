#include "core/threading/looper_thread_impl.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

#include "core/threading/current_looper.h"
#include "core/threading/looper_thread_host.h"
#include "core/threading/message_looper_default.h"
#include "core/threading/thread_local.h"

namespace base::threading {
namespace {

thread_local LooperThreadImpl* t_record = nullptr;

// Runs when the thread's store lets the record go, on the thread itself.
void ForgetRecord(void* record) {
  if (t_record != record) return;
  t_record = nullptr;
  internal::SetCurrentThreadLooper(nullptr);
}

// A write to a closed socket or pipe must fail with EPIPE, not end the process.
void BlockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

LooperThread::~LooperThread() = default;

LooperThreadImpl::LooperThreadImpl(const std::string& name, bool isolate)
    : start_event_(std::make_unique<StartEvent>()) {
  thread_ =
      CreateThread([this, name, isolate](void*) { ThreadBody(name, isolate); }, nullptr, name);
  if (!thread_) return;  // logged by CreateThread; the body never runs
  std::unique_lock<std::mutex> lock(start_event_->mutex);
  start_event_->signalled_cv.wait(lock, [this] { return start_event_->signalled; });
  native_handle_ = thread_->NativeHandle();
}

LooperThreadImpl::LooperThreadImpl(std::shared_ptr<MessageLooperWin> looper)
    : native_handle_(Thread::CurrentThreadRaw()),
      looper_(looper),
      window_looper_(std::move(looper)),
      thread_id_(Thread::CurrentThreadId()) {}

LooperThreadImpl::~LooperThreadImpl() {
  if (window_looper_ != nullptr) {
    // On its own thread the window can go now; nobody may pump it later.
    window_looper_->Finish();
  } else if (looper_ != nullptr) {
    looper_->PostQuit();
  }
  window_looper_.reset();
  looper_.reset();
  thread_.reset();  // joins
}

void LooperThreadImpl::ThreadBody(const std::string& name, bool isolate) {
  BlockSigpipe();
  ThreadLocal::EnsureInitializedForCurrentThread();
  auto looper = std::make_shared<MessageLooperDefault>(name.c_str(), isolate);
  looper_ = looper;
  thread_id_ = Thread::CurrentThreadId();
  StoreForCurrentThread(this, false);
  {
    std::lock_guard<std::mutex> lock(start_event_->mutex);
    start_event_->signalled = true;
    start_event_->signalled_cv.notify_all();
  }
  looper->Run();
  // `this` may be gone from here on (a shutdown run on this very thread).
  ThreadLocal::UnInitializedForCurrentThread();
}

void LooperThreadImpl::Join() {
  if (thread_ != nullptr) thread_->Join();
}

LooperThreadImpl* LooperThreadImpl::Current() { return t_record; }

void LooperThreadImpl::StoreForCurrentThread(LooperThreadImpl* record, bool owned) {
  ThreadLocal::EnsureInitializedForCurrentThread();
  std::function<void(void*)> deleter;
  if (owned) {
    deleter = [](void* value) {
      ForgetLooperThreadRecord(static_cast<LooperThreadImpl*>(value));
      // Destroyed first, so what it still runs sees its looper as current.
      delete static_cast<LooperThreadImpl*>(value);
      ForgetRecord(value);
    };
  } else {
    deleter = ForgetRecord;
  }
  ThreadLocal::SetValue(kRecordKey, record, std::move(deleter));
  t_record = record;
  internal::SetCurrentThreadLooper(record->looper_.get());
}

}  // namespace base::threading
