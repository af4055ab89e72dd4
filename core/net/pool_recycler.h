#ifndef CORE_NET_POOL_RECYCLER_H_
#define CORE_NET_POOL_RECYCLER_H_

// The connection pool's clean-up: one expiry check at a time on the io
// looper (armed by Save, never re-armed by itself), and every entry dropped
// when the network manager reports a change.
//
// Internal (not exported). Thread safety: Arm, SetInterval and interval
// from any thread; OnNetworkChanged on the thread that initialised the
// network manager.

#include <atomic>
#include <cstdint>

#include "common/include/support_weak_shared_from_this.h"
#include "common/utils/network_util.h"

namespace base::net {

class HttpConnectionPool;

class PoolRecycler : public base::support_weak_shared_from_this<PoolRecycler>,
                     public util::networkinfo::INetworkListener {
 public:
  static constexpr int64_t kDefaultIntervalMs = 120000;
  static constexpr int64_t kMinIntervalMs = 20000;

  explicit PoolRecycler(HttpConnectionPool* pool) : pool_(pool) {}
  virtual ~PoolRecycler();

  void OnNetworkChanged(util::networkinfo::INetworkInfo* info) override;
  // Posts the expiry check to the io looper after the interval, unless one
  // is pending.
  void Arm();
  void Recycle();

  bool armed() const { return armed_.load() != 0; }
  int64_t interval() const { return interval_ms_.load(); }
  void SetInterval(int64_t interval_ms) { interval_ms_.store(interval_ms); }

 private:
  void Disarm(uint64_t generation);

  HttpConnectionPool* const pool_;
  // The armed check's generation, 0 when none is armed.
  std::atomic<uint64_t> armed_{0};
  std::atomic<uint64_t> next_generation_{0};
  std::atomic<int64_t> interval_ms_{kDefaultIntervalMs};
};

}  // namespace base::net

#endif  // CORE_NET_POOL_RECYCLER_H_
