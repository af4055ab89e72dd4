#ifndef CORE_FILE_FILE_JOB_H_
#define CORE_FILE_FILE_JOB_H_

// What every asynchronous file job of base::file is built from.
//
// A job X is an interface (X, with X::Request, X::Delegate or a callback,
// maybe X::Response), a factory CreateX that never fails, a wrapper XWrapper
// that the caller owns and that holds the implementation in a
// base::SpinLockedSharedPtr, and the implementation XImpl, a
// base::support_weak_shared_from_this owned through std::shared_ptr from the
// start. The implementation works in tasks on the job's looper and in
// completions of libuv file-system requests on that looper's thread:
//
// - blocking requests (open, fstat, close, truncate, util::file::*) run on
//   the looper's thread itself;
// - queued requests (read, write, scandir) go to libuv's worker threads
//   through QueueFsRequest below, on the event loop of the thread that
//   issues them; the request keeps the implementation alive until its
//   completion has run, even after a cancel.
//
// Callbacks: every delivery goes through a CallbackSlot, which calls the
// delegate or function under the job's recursive mutex only while it is
// still set. Cancel clears the slot under the same mutex, so no callback
// starts after cancel returns, one in progress on the looper finishes before
// a cancel from another thread returns, and a callback may cancel or destroy
// its own job.
//
// Looper: a job needs a looper thread with an event loop (a
// MessageLooperDefault). On any other looper (the main one, the empty one)
// its start calls post nothing and log at level 1 (RefuseLooperWithoutLoop).
//
// Internal to the library. Thread safety: as stated at each item.

#include <uv.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/threading/event_loop.h"
#include "core/threading/looper.h"

namespace base::file::internal {

// ---- Error texts, loopers and event loops (core/threading/event_loop.h) ----

using base::threading::CurrentEventLoop;
using base::threading::HasEventLoop;
using base::threading::UvErrorMessage;
using base::threading::UvErrorName;
using base::threading::UvErrorText;

// True when looper can run file jobs; otherwise logs at level 1 that `what`
// was refused and answers false. Any thread.
bool RefuseLooperWithoutLoop(base::threading::Looper* looper, const char* what);

// ---- Blocking requests (on the looper thread) ----

// fstat of fd into *status; 0 or libuv's negative code.
int StatDescriptor(int fd, uv_stat_t* status);

// ---- Directory listings ----

// Calls visit(entry) for the entries of a finished uv_fs_scandir request
// until it answers false, then steps over the rest: libuv frees an entry only
// when the iteration moves past it, and its clean-up misses the last one when
// the walk stops right after it.
template <typename Visit>
void ForEachScandirEntry(uv_fs_t* request, Visit&& visit) {
  uv_dirent_t entry;
  bool visiting = true;
  while (uv_fs_scandir_next(request, &entry) != UV_EOF) {
    if (visiting) visiting = visit(entry);
  }
}

// ---- Queued requests ----

// A queued libuv request with the holder of its job: one heap record per
// operation, request.data pointing at the record.
template <typename Impl>
struct FsRequestRecord {
  using Completion = void (Impl::*)(uv_fs_t* request);

  uv_fs_t request{};
  std::shared_ptr<Impl> impl;
  Completion completion;

  // Runs on the issuing loop's thread: the job handles the result, then the
  // holder is released and the record cleaned up and freed.
  static void OnDone(uv_fs_t* request) {
    std::unique_ptr<FsRequestRecord> record(static_cast<FsRequestRecord*>(request->data));
    std::shared_ptr<Impl> job = std::move(record->impl);
    (job.get()->*record->completion)(request);
    uv_fs_req_cleanup(request);
    record.reset();
  }
};

// Queues issue(loop, request, callback), a uv_fs_* call, on the calling
// thread's event loop; completion runs there with the finished request (its
// result field holds the byte or entry count or a negative code). Answers 0,
// or the negative code of a failed submission, after which nothing is
// queued and the holder is already released. Looper thread only.
template <typename Impl, typename Issue>
int QueueFsRequest(std::shared_ptr<Impl> impl,
                   typename FsRequestRecord<Impl>::Completion completion, Issue&& issue) {
  uv_loop_t* loop = CurrentEventLoop();
  if (loop == nullptr) return UV_EINVAL;
  auto record = std::make_unique<FsRequestRecord<Impl>>();
  record->impl = std::move(impl);
  record->completion = completion;
  record->request.data = record.get();
  int result = issue(loop, &record->request, &FsRequestRecord<Impl>::OnDone);
  if (result < 0) {
    uv_fs_req_cleanup(&record->request);
    return result;
  }
  record.release();  // OnDone owns it now
  return 0;
}

// ---- Callback delivery ----

// The owner and the callback target (a delegate pointer or a std::function)
// of a job, under the job's recursive mutex. Any thread.
template <typename Owner, typename Target>
class CallbackSlot {
 public:
  CallbackSlot(Owner* owner, Target target)
      : owner_(owner), target_(target ? std::make_unique<Target>(std::move(target)) : nullptr) {}
  CallbackSlot(const CallbackSlot&) = delete;
  CallbackSlot& operator=(const CallbackSlot&) = delete;

  void SetOwner(Owner* owner) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    owner_ = owner;
  }

  // Calls fn(target, owner) under the mutex if the target is still set.
  // Answers whether it was.
  template <typename Fn>
  bool Deliver(Fn&& fn) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!target_) return false;
    ++depth_;
    fn(*target_, owner_);
    if (--depth_ == 0) retired_.reset();
    return true;
  }

  // Drops the target and the owner; no delivery starts afterwards. A
  // function cleared from inside its own call is destroyed once that call
  // has returned, not under its feet.
  void Clear() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (depth_ > 0) {
      if (target_) retired_ = std::move(target_);
    } else {
      target_.reset();
    }
    owner_ = nullptr;
  }

 private:
  std::recursive_mutex mutex_;
  Owner* owner_;
  std::unique_ptr<Target> target_;   // null once cleared
  std::unique_ptr<Target> retired_;  // cleared during its own call
  int depth_ = 0;
};

}  // namespace base::file::internal

#endif  // CORE_FILE_FILE_JOB_H_
