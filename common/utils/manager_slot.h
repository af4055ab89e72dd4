#ifndef COMMON_UTILS_MANAGER_SLOT_H_
#define COMMON_UTILS_MANAGER_SLOT_H_

#include <memory>
#include <mutex>

// Internal: the process-wide slot of an optional manager. The manager is
// shared so that a call on another thread keeps it alive while the owner
// takes it out. Any thread may use every operation.
namespace util::internal {

template <typename Manager>
class ManagerSlot {
 public:
  std::shared_ptr<Manager> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return manager_;
  }

  // A new manager when the slot is empty; otherwise null and nothing made.
  std::shared_ptr<Manager> CreateIfEmpty() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (manager_) return nullptr;
    manager_ = std::make_shared<Manager>();
    return manager_;
  }

  std::shared_ptr<Manager> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(manager_);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<Manager> manager_;
};

}  // namespace util::internal

#endif  // COMMON_UTILS_MANAGER_SLOT_H_
