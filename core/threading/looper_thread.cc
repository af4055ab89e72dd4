/*
 * Keeps the one process-wide LooperThreadHost and answers lookups by id from it under a single
 * mutex. InitializeLoopers publishes the host only after Start succeeds; UnInitializeLoopers
 * withdraws it first and destroys it afterwards. CurrentLooper and IsCurrentLooper read the
 * calling thread's own binding instead, without the lock.
 */
#include "core/threading/looper_thread.h"

#include "common/include/mutex.h"
#include "common/include/thread_annotations.h"
#include "core/threading/current_looper.h"
#include "core/threading/empty_looper_impl.h"
#include "core/threading/looper_thread_host.h"
#include "core/threading/thread_local.h"

namespace base::threading {
namespace {

// Recursive because InitializeLoopers holds it while Start calls
// EnsureInitializedForCurrentThread, which may lock it again. Never destroyed, so calls made
// during process exit still find it.
RecursiveMutex& HostMutex() {
  static RecursiveMutex* mutex = new RecursiveMutex();
  return *mutex;
}

LooperThreadHost* s_host HB_GUARDED_BY(HostMutex()) = nullptr;

}  // namespace

void ForgetLooperThreadRecord(const LooperThreadImpl* record) {
  MutexLock lock(HostMutex());
  // A thread can own a record outside the set; dropping that one must leave the published main
  // looper alone.
  if (s_host == nullptr || s_host->ThreadById(1) != record) return;
  s_host->Forget(record);
  internal::SetMainLooper(nullptr);
}

void LooperThread::InitializeLoopers(const std::string& prefix) {
  MutexLock lock(HostMutex());
  if (s_host != nullptr) return;
  auto host = std::make_unique<LooperThreadHost>();
  if (!host->Start(prefix)) return;  // the host stops what it started
  s_host = host.release();
  internal::SetMainLooper(s_host->ThreadById(1)->GetLooper().get());
}

void LooperThread::UnInitializeLoopers() {
  LooperThreadHost* host;
  {
    MutexLock lock(HostMutex());
    host = s_host;
    // Taking the pointer out under the lock means a second or concurrent call gets null, and
    // deleting null does nothing.
    s_host = nullptr;
    internal::SetMainLooper(nullptr);
  }
  // Outside the lock: lookups during the teardown answer the empty looper.
  delete host;
}

void LooperThread::EnsureInitializedForCurrentThread() {
  if (LooperThreadImpl* record = LooperThreadImpl::Current()) {
    MessageLooperWin* window_looper = record->window_looper();
    if (window_looper == nullptr || !window_looper->quitting()) return;
    {
      MutexLock lock(HostMutex());
      if (s_host != nullptr && s_host->ThreadById(1) == record) return;
    }
    // A main looper left quitting by an earlier set: every post to it would
    // be refused. The store destroys the record, which finishes it here.
    ThreadLocal::RemoveValue(LooperThreadImpl::kRecordKey);
  }
  ThreadLocal::EnsureInitializedForCurrentThread();
  auto* record = new LooperThreadImpl(std::make_shared<MessageLooperWin>("main"));
  // Passing true hands the raw record to the thread's store, whose deleter frees it.
  LooperThreadImpl::StoreForCurrentThread(record, true);
}

bool LooperThread::IsInitializedForCurrentThread() {
  return LooperThreadImpl::Current() != nullptr;
}

std::shared_ptr<Looper> LooperThread::CurrentLooper() {
  Looper* looper = internal::CurrentThreadLooper();
  if (looper == nullptr) return nullptr;
  return looper->weak_from_this_nothrow().lock();
}

std::shared_ptr<Looper> LooperThread::LooperById(int id) {
  MutexLock lock(HostMutex());
  if (s_host != nullptr) {
    // An id the set lacks, such as 9, falls through to the empty looper, so callers can post
    // without a null check.
    if (const LooperThreadImpl* thread = s_host->ThreadById(id)) return thread->GetLooper();
  }
  return EmptyLooperImpl::Instance();
}

const LooperThread* LooperThread::LooperThreadById(int id) {
  MutexLock lock(HostMutex());
  return s_host != nullptr ? s_host->ThreadById(id) : nullptr;
}

int LooperThread::IdFromLooper(const std::shared_ptr<Looper>& looper) {
  MutexLock lock(HostMutex());
  return s_host != nullptr ? s_host->IdFromLooper(looper.get()) : 0;
}

bool LooperThread::IsCurrentLooper(const std::shared_ptr<Looper>& looper) {
  return looper.get() == internal::CurrentThreadLooper();
}

std::shared_ptr<Watchdog> LooperThread::GetWatchdog() {
  MutexLock lock(HostMutex());
  return s_host != nullptr ? s_host->watchdog() : nullptr;
}

void LooperThread::WakeupLooper() {
  // LooperById releases the mutex before RunOrPost, so a task run inline here does not hold it.
  for (int id = 1; id <= 5; ++id) LooperById(id)->RunOrPost([] {});
}

}  // namespace base::threading
