#ifndef TESTS_CORE_FILE_THREAD_POOL_BLOCKER_H_
#define TESTS_CORE_FILE_THREAD_POOL_BLOCKER_H_

// Occupies every libuv worker thread until Release, so that a file request
// queued meanwhile is certainly still in flight: the pool runs its queue in
// order, and the blockers are queued first.

#include <uv.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/core/threading/running_looper.h"

namespace hbtest {

class ThreadPoolBlocker {
 public:
  // Queues the blockers on the looper's loop (from its own thread).
  explicit ThreadPoolBlocker(RunningLooper& looper) : looper_(looper) {
    const char* size = std::getenv("UV_THREADPOOL_SIZE");
    const int threads = size != nullptr && std::atoi(size) > 0 ? std::atoi(size) : 4;
    looper_.RunSync([&] {
      auto* loop = static_cast<uv_loop_t*>(looper_.looper()->NativeHandle());
      for (int i = 0; i < threads; ++i) {
        auto work = std::make_unique<Work>();
        work->request.data = work.get();
        work->gate = gate_;
        uv_queue_work(loop, &work->request, &Work::Block, &Work::Done);
        work.release();
      }
    });
  }
  ~ThreadPoolBlocker() { Release(); }
  ThreadPoolBlocker(const ThreadPoolBlocker&) = delete;
  ThreadPoolBlocker& operator=(const ThreadPoolBlocker&) = delete;

  void Release() { gate_->Open(); }

 private:
  struct Work {
    uv_work_t request{};
    std::shared_ptr<Gate> gate;  // the pool may still be leaving Wait after we go
    static void Block(uv_work_t* request) { static_cast<Work*>(request->data)->gate->Wait(); }
    static void Done(uv_work_t* request, int) { delete static_cast<Work*>(request->data); }
  };

  RunningLooper& looper_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace hbtest

#endif  // TESTS_CORE_FILE_THREAD_POOL_BLOCKER_H_
