#include "core/threading/looper_thread_host.h"

#include <utility>

#include "common/log/logging.h"
#include "core/threading/watchdog_impl.h"

namespace base::threading {
namespace {

struct LooperSpec {
  int id;
  const char* suffix;
  bool isolate;
};

constexpr LooperSpec kLooperThreads[] = {
    {2, ".io", false},
    {3, ".worker", false},
    {4, ".file", false},
    {5, ".isolatework", true},
};

}  // namespace

bool LooperThreadHost::Start(const std::string& prefix) {
  LooperThread::EnsureInitializedForCurrentThread();
  LooperThreadImpl* own = LooperThreadImpl::Current();
  for (const LooperSpec& spec : kLooperThreads) {
    auto thread = std::make_unique<LooperThreadImpl>(prefix + spec.suffix, spec.isolate);
    if (!thread->started()) {
      HB_LOG_FAULT << "looper thread " << prefix << spec.suffix
                   << " did not start, loopers stay uninitialised";
      return false;
    }
    threads_[spec.id] = thread.get();
    owned_.push_back(std::move(thread));
  }
  watchdog_thread_ = std::make_unique<LooperThreadImpl>(prefix + ".watchdog", false);
  if (!watchdog_thread_->started()) {
    HB_LOG_FAULT << "looper thread " << prefix
                 << ".watchdog did not start, loopers stay uninitialised";
    return false;
  }
  watchdog_ = std::make_shared<WatchdogImpl>(watchdog_thread_->GetLooper());
  // The main looper joins the set last, so a set that failed to start leaves
  // the calling thread's looper running.
  threads_[1] = own;
  return true;
}

LooperThreadHost::~LooperThreadHost() {
  for (const auto& [id, thread] : threads_) thread->GetLooper()->PostQuit();
  // Threads first, in id order; the calling thread's own record stays with
  // its thread-local store.
  for (std::unique_ptr<LooperThreadImpl>& thread : owned_) Finish(std::move(thread));
  if (watchdog_thread_ != nullptr) Finish(std::move(watchdog_thread_));
  threads_.clear();
  watchdog_.reset();
}

void LooperThreadHost::Finish(std::unique_ptr<LooperThreadImpl> thread) {
  if (thread == nullptr) return;
  if (thread.get() == LooperThreadImpl::Current()) {
    // Torn down from one of its own tasks: it cannot join itself, and its
    // thread still runs through this record.
    thread->GetLooper()->PostQuit();
    (void)thread.release();
    return;
  }
  if (thread->started()) thread->GetLooper()->PostQuit();
  thread->Join();
  thread.reset();
}

const LooperThreadImpl* LooperThreadHost::ThreadById(int id) const {
  auto it = threads_.find(id);
  return it == threads_.end() ? nullptr : it->second;
}

void LooperThreadHost::Forget(const LooperThreadImpl* record) {
  std::erase_if(threads_, [record](const auto& entry) { return entry.second == record; });
}

int LooperThreadHost::IdFromLooper(const Looper* looper) const {
  if (looper == nullptr) return 0;
  for (const auto& [id, thread] : threads_) {
    if (thread->GetLooper().get() == looper) return id;
  }
  return 0;
}

}  // namespace base::threading
