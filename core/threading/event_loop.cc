/*
 * Turns libuv error codes into printable text, and hands out a looper's uv_loop_t only after a
 * type check has shown that its NativeHandle is one.
 */
#include "core/threading/event_loop.h"

#include "core/threading/looper_thread.h"
#include "core/threading/message_looper_default.h"

namespace base::threading {

std::string UvErrorName(int code) {
  // The _r forms: the plain ones leak a string for codes libuv does not know.
  char name[64] = {};
  const char* text = uv_err_name_r(code, name, sizeof(name));
  return text != nullptr && text[0] != '\0' ? std::string(text) : std::string("nullptr");
}

std::string UvErrorText(int code) {
  char text[256] = {};
  const char* result = uv_strerror_r(code, text, sizeof(text));
  return result != nullptr && result[0] != '\0' ? std::string(result) : std::string("nullptr");
}

std::string UvErrorMessage(int code) { return UvErrorName(code) + "(" + UvErrorText(code) + ")"; }

bool HasEventLoop(Looper* looper) { return dynamic_cast<MessageLooperDefault*>(looper) != nullptr; }

uv_loop_t* EventLoopOf(Looper* looper) {
  // NativeHandle is an untyped pointer, so the cast below holds only for a MessageLooperDefault. A
  // null looper fails the dynamic_cast too and returns here.
  if (!HasEventLoop(looper)) return nullptr;
  return static_cast<uv_loop_t*>(looper->NativeHandle());
}

uv_loop_t* CurrentEventLoop() { return EventLoopOf(LooperThread::CurrentLooper()); }

}  // namespace base::threading
