#include "core/threading/thread_local.h"

#include <uv.h>

#include <map>
#include <memory>
#include <utility>

#include "common/log/logging.h"

namespace base::threading {

namespace {

// One value with the function that disposes of it.
class Record {
 public:
  Record(void* value, std::function<void(void*)> deleter)
      : value_(value), deleter_(std::move(deleter)) {}
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() {
    if (deleter_) deleter_(value_);
  }
  void* value() const { return value_; }

 private:
  void* value_;
  std::function<void(void*)> deleter_;
};

using Store = std::map<std::string, std::unique_ptr<Record>>;

uv_once_t g_key_once = UV_ONCE_INIT;
uv_key_t g_key;
bool g_key_ready = false;

void CreateKey() {
  int rc = uv_key_create(&g_key);
  g_key_ready = rc == 0;
  if (!g_key_ready) {
    // Without the key no thread can have a store: Ensure and Set do nothing,
    // reads answer null. The looper threads report that they cannot start.
    HB_LOG_FAULT << "create thread key failed: " << uv_strerror(rc);
  }
}

bool KeyReady() {
  uv_once(&g_key_once, &CreateKey);
  return g_key_ready;
}

Store* CurrentStore() {
  if (!KeyReady()) return nullptr;
  return static_cast<Store*>(uv_key_get(&g_key));
}

Store* EnsureStore() {
  if (!KeyReady()) return nullptr;
  auto* store = static_cast<Store*>(uv_key_get(&g_key));
  if (!store) {
    store = new Store();
    uv_key_set(&g_key, store);
  }
  return store;
}

}  // namespace

ThreadLocal::~ThreadLocal() = default;

void ThreadLocal::EnsureInitializedForCurrentThread() { EnsureStore(); }

bool ThreadLocal::IsInitializedForCurrentThread() { return CurrentStore() != nullptr; }

void* ThreadLocal::GetValue(const std::string& key) {
  Store* store = CurrentStore();
  if (!store) return nullptr;
  auto it = store->find(key);
  return it == store->end() ? nullptr : it->second->value();
}

void ThreadLocal::SetValue(const std::string& key, void* value,
                           std::function<void(void*)> deleter) {
  Store* store = EnsureStore();
  if (!store) {
    HB_LOG_FAULT << "no thread store, value of " << key << " not kept";
    if (deleter) deleter(value);
    return;
  }
  auto record = std::make_unique<Record>(value, std::move(deleter));
  // The old record dies after the new one is in place, so its deleter sees
  // the new value under the key.
  std::unique_ptr<Record> old = std::exchange((*store)[key], std::move(record));
}

bool ThreadLocal::RemoveValue(const std::string& key) {
  Store* store = CurrentStore();
  if (!store) return false;
  auto node = store->extract(key);
  // The record (and its deleter call) ends with `node`, after the erase.
  return !node.empty();
}

void ThreadLocal::UnInitializedForCurrentThread() {
  Store* store = CurrentStore();
  if (!store) return;
  uv_key_set(&g_key, nullptr);
  std::unique_ptr<Store> owned(store);
  while (!owned->empty()) {
    auto last = std::prev(owned->end());
    owned->extract(last);
  }
}

}  // namespace base::threading
