#ifndef CORE_THREADING_LOOPER_THREAD_HOST_H_
#define CORE_THREADING_LOOPER_THREAD_HOST_H_

// The owner of the process-wide looper set: the calling thread's record as
// id 1, the four looper threads as ids 2 to 5, and the watchdog's thread.
//
// Thread safety: Start and destruction on the initialising thread; the
// lookups from any thread under the set's mutex (LooperThread's statics).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/threading/looper_thread_impl.h"
#include "core/threading/watchdog.h"

namespace base::threading {

class LooperThreadHost {
 public:
  LooperThreadHost() = default;
  // Quits every looper, joins every thread but the calling one, then the
  // watchdog's thread.
  ~LooperThreadHost();
  LooperThreadHost(const LooperThreadHost&) = delete;
  LooperThreadHost& operator=(const LooperThreadHost&) = delete;

  // Builds the set; false, after a level-1 line and with nothing of the set
  // left running, when a thread could not be started.
  bool Start(const std::string& prefix);

  const LooperThreadImpl* ThreadById(int id) const;
  // Drops the calling thread's record from the set when its store destroys
  // it while the set lives; the main looper then answers empty.
  void Forget(const LooperThreadImpl* record);
  int IdFromLooper(const Looper* looper) const;
  const std::shared_ptr<Watchdog>& watchdog() const { return watchdog_; }

 private:
  // Quits, joins and destroys `thread` unless it is the calling thread's.
  static void Finish(std::unique_ptr<LooperThreadImpl> thread);

  std::unique_ptr<LooperThreadImpl> watchdog_thread_;
  // The WatchdogImpl, made on watchdog_thread_'s looper.
  std::shared_ptr<Watchdog> watchdog_;
  std::map<int, LooperThreadImpl*> threads_;              // ids 1 to 5
  std::vector<std::unique_ptr<LooperThreadImpl>> owned_;  // ids 2 to 5, in id order
};

// Called by the store of the initialising thread when it destroys that
// thread's record (implemented with the set's statics).
void ForgetLooperThreadRecord(const LooperThreadImpl* record);

}  // namespace base::threading

#endif  // CORE_THREADING_LOOPER_THREAD_HOST_H_
