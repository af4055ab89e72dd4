#include "core/net/pool_recycler.h"

#include "common/log/logging.h"
#include "core/net/http_connection_pool.h"
#include "core/net/post_delay.h"
#include "core/threading/looper_thread.h"

namespace base::net {

PoolRecycler::~PoolRecycler() { util::networkinfo::RemoveNetworkListener(this); }

void PoolRecycler::OnNetworkChanged(util::networkinfo::INetworkInfo* info) {
  HB_LOG_INFO << "";
  pool_->ReleaseAll();
}

void PoolRecycler::Arm() {
  const uint64_t generation = next_generation_.fetch_add(1) + 1;
  uint64_t none = 0;
  if (!armed_.compare_exchange_strong(none, generation)) return;  // one check at a time
  // The mark goes with this task, run or not: a task dropped unrun (the io
  // looper stopped before it was due, or refused it) must not leave the
  // pool without checks for good. Only this task's own mark is cleared.
  std::weak_ptr<PoolRecycler> weak = weak_from_this();
  std::shared_ptr<void> mark(nullptr, [weak, generation](void*) {
    if (auto self = weak.lock()) self->Disarm(generation);
  });
  base::threading::LooperThread::IOLooper()->PostRunnable(
      [weak, mark, generation] {
        auto self = weak.lock();
        if (!self) return;
        self->Disarm(generation);
        self->Recycle();
      },
      ToPostDelay(static_cast<uint64_t>(interval_ms_.load())));
}

void PoolRecycler::Disarm(uint64_t generation) {
  uint64_t expected = generation;
  armed_.compare_exchange_strong(expected, 0);
}

void PoolRecycler::Recycle() {
  HB_LOG_INFO << "Start Recycle";
  pool_->CheckExpired();
}

}  // namespace base::net
