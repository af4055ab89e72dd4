#ifndef CORE_THREADING_THREAD_LOCAL_H_
#define CORE_THREADING_THREAD_LOCAL_H_

// A per-thread store of named values with deleters. The store is made by
// EnsureInitializedForCurrentThread and torn down by
// UnInitializedForCurrentThread on the same thread; nothing tears it down
// when a thread ends, so a thread's own code calls the latter last (the
// looper threads do).
//
//   ThreadLocal::EnsureInitializedForCurrentThread();
//   ThreadLocal::SetValue("app.session", session, [](void* p) { delete static_cast<Session*>(p);
//   });
//   ...
//   ThreadLocal::UnInitializedForCurrentThread();  // calls the deleters
//
// Thread safety: every function acts on the calling thread's own store, so
// any thread may call them without a lock. The store never frees a value
// itself; a record's deleter, when not empty, is called with its value when
// the record is replaced, removed or torn down.

#include <functional>
#include <string>

#include "common/include/base_export.h"

namespace base::threading {

class HB_EXPORT ThreadLocal {
 public:
  ThreadLocal() = default;
  ThreadLocal(const ThreadLocal&) = default;
  ThreadLocal& operator=(const ThreadLocal&) = default;
  virtual ~ThreadLocal();

  // Creates an empty store when the thread has none.
  static void EnsureInitializedForCurrentThread();
  static bool IsInitializedForCurrentThread();
  // The value under `key`; null without a store or without the key.
  static void* GetValue(const std::string& key);
  // Stores value and deleter under `key`. An earlier record under the key is
  // replaced first and then destroyed (its deleter runs with its value). A
  // thread without a store gets one.
  static void SetValue(const std::string& key, void* value, std::function<void(void*)> deleter);
  // Erases the record and calls its deleter; false without a store or key.
  static bool RemoveValue(const std::string& key);
  // Detaches the store from the thread, then destroys every record in
  // descending key order. A deleter that uses the thread-locals meanwhile
  // sees a thread without a store.
  static void UnInitializedForCurrentThread();
};

}  // namespace base::threading

#endif  // CORE_THREADING_THREAD_LOCAL_H_
