#ifndef CORE_THREADING_UV_HANDLE_H_
#define CORE_THREADING_UV_HANDLE_H_

// How the library's event-loop handles keep their owner alive. A handle made
// by NewUvHandle carries, in its data field, a heap std::shared_ptr<void> to
// its owner; the shared close callback OnUvHandleClosed releases that
// reference and frees the handle. So the owner lives until libuv has closed
// the handle, and a looper that stops with such handles still open closes
// them with the same callback: their owners are released, not leaked.
//
//   auto* tcp = NewUvHandle<uv_tcp_t>(loop, shared_from_this());
//   if (uv_tcp_init(loop, tcp) != 0) { FreeUninitializedUvHandle(AsUvHandle(tcp)); ... }
//   ... in a callback: auto* self = UvHandleOwner<Connection>(AsUvHandle(tcp));
//   CloseUvHandle(AsUvHandle(tcp));  // the owner is released in the close callback
//
// A looper's loop keeps the registry of these handles in its data field, so
// that field belongs to the looper. Handles made otherwise are still closed
// when the looper stops, but without a close callback.
//
// Loop thread only, like every libuv handle.

#include <uv.h>

#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>

namespace base::threading {

// The handles of one loop made by NewUvHandle and not yet closed.
class UvHandleRegistry {
 public:
  void Add(uv_handle_t* handle) { handles_.insert(handle); }
  void Remove(uv_handle_t* handle) { handles_.erase(handle); }
  bool Contains(uv_handle_t* handle) const { return handles_.count(handle) != 0; }

  // The registry of a looper's loop; null for a loop no looper owns.
  static UvHandleRegistry* Of(uv_loop_t* loop) {
    return static_cast<UvHandleRegistry*>(loop->data);
  }

 private:
  std::unordered_set<uv_handle_t*> handles_;
};

template <typename Handle>
uv_handle_t* AsUvHandle(Handle* handle) {
  return reinterpret_cast<uv_handle_t*>(handle);
}
template <typename Handle>
const uv_handle_t* AsUvHandle(const Handle* handle) {
  return reinterpret_cast<const uv_handle_t*>(handle);
}

namespace internal {
uv_handle_t* AllocateUvHandle(uv_loop_t* loop, size_t size, std::shared_ptr<void> owner);
}  // namespace internal

// A zero-filled handle of type Handle for `loop`, owning a reference to
// `owner`; initialise it with the matching uv_*_init at once.
template <typename Handle>
Handle* NewUvHandle(uv_loop_t* loop, std::shared_ptr<void> owner) {
  return reinterpret_cast<Handle*>(
      internal::AllocateUvHandle(loop, sizeof(Handle), std::move(owner)));
}

// The owner a handle of NewUvHandle refers to; null when it has none.
template <typename Owner>
Owner* UvHandleOwner(const uv_handle_t* handle) {
  auto* owner = static_cast<std::shared_ptr<void>*>(handle->data);
  return owner != nullptr ? static_cast<Owner*>(owner->get()) : nullptr;
}

// Gives a handle of NewUvHandle that was made without an owner (an accepted
// pipe, say) the reference to `owner`; a handle that has one keeps it.
// Answers whether it stored the reference.
bool SetUvHandleOwner(uv_handle_t* handle, std::shared_ptr<void> owner);

// Closes a handle of NewUvHandle with OnUvHandleClosed; nothing when it is
// null or already closing.
void CloseUvHandle(uv_handle_t* handle);
// The shared close callback: drops the owner reference, frees the handle.
void OnUvHandleClosed(uv_handle_t* handle);
// For a handle whose uv_*_init failed: frees it without closing.
void FreeUninitializedUvHandle(uv_handle_t* handle, uv_loop_t* loop);

}  // namespace base::threading

#endif  // CORE_THREADING_UV_HANDLE_H_
