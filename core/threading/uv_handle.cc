/*
 * Allocates loop handles as raw zeroed memory and frees them through one release path, reached
 * from the close callback or directly after a failed init.
 */
#include "core/threading/uv_handle.h"

namespace base::threading {
namespace {

// The loop is a parameter because a handle whose init failed may still have a null loop field.
void ReleaseUvHandle(uv_handle_t* handle, uv_loop_t* loop) {
  if (UvHandleRegistry* registry = UvHandleRegistry::Of(loop)) registry->Remove(handle);
  delete static_cast<std::shared_ptr<void>*>(handle->data);
  handle->data = nullptr;
  ::operator delete(handle);
}

}  // namespace

namespace internal {

uv_handle_t* AllocateUvHandle(uv_loop_t* loop, size_t size, std::shared_ptr<void> owner) {
  void* memory = ::operator new(size);
  std::memset(memory, 0, size);
  auto* handle = static_cast<uv_handle_t*>(memory);
  if (owner) handle->data = new std::shared_ptr<void>(std::move(owner));
  if (UvHandleRegistry* registry = UvHandleRegistry::Of(loop)) registry->Add(handle);
  return handle;
}

}  // namespace internal

bool SetUvHandleOwner(uv_handle_t* handle, std::shared_ptr<void> owner) {
  // One owner per handle: overwriting a set data field would leak the earlier heap reference.
  if (handle == nullptr || handle->data != nullptr || !owner) return false;
  handle->data = new std::shared_ptr<void>(std::move(owner));
  return true;
}

void CloseUvHandle(uv_handle_t* handle) {
  if (handle != nullptr && !uv_is_closing(handle)) uv_close(handle, OnUvHandleClosed);
}

void OnUvHandleClosed(uv_handle_t* handle) { ReleaseUvHandle(handle, handle->loop); }

void FreeUninitializedUvHandle(uv_handle_t* handle, uv_loop_t* loop) {
  if (handle != nullptr) ReleaseUvHandle(handle, loop);
}

}  // namespace base::threading
