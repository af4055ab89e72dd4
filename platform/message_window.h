#ifndef PLATFORM_MESSAGE_WINDOW_H_
#define PLATFORM_MESSAGE_WINDOW_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/include/base_export.h"

// Message-only windows and the message loop of their thread, in place of the
// desktop's window messages. A window belongs to the thread that creates it;
// its procedure, its timers and everything posted to it run on that thread,
// and only while that thread pumps (RunOne, RunUntil, RunPending, or
// DispatchReady when the host's own event loop watches WakeupFd).
//
// Thread rules: PostWindowMessage and PostSystemNotification may be called
// from any thread and never block on the owner; everything else acts on the
// calling thread's own windows and queue.
namespace platform::window {

// Opaque and never reused, so a stale handle fails cleanly.
using WindowHandle = uint64_t;
constexpr WindowHandle kNoWindow = 0;

// Message numbers the library uses.
constexpr uint32_t kTimerMessage = 0x0113;           // a timer without its own procedure
constexpr uint32_t kPowerBroadcastMessage = 0x0218;  // wparam: 0x4, 0x12 or 0x8013
constexpr uint32_t kSessionChangeMessage = 0x02B1;   // wparam: 7 lock, 8 unlock
constexpr uint32_t kUserMessage = 0x0400;            // first private message

// The window procedure. `payload` is the data a poster attached, or null;
// it lives until the procedure returns.
using WindowProc = std::function<int64_t(WindowHandle window, uint32_t message, uint64_t wparam,
                                         int64_t lparam, const void* payload)>;
using TimerProc = std::function<void(WindowHandle window, uint32_t timer_id)>;

// Registering a class name twice is harmless: the first registration stays
// and false is answered.
HB_EXPORT bool RegisterWindowClass(const std::string& class_name, WindowProc procedure);
// A message-only window of a registered class, owned by the calling thread;
// kNoWindow when the class is unknown.
HB_EXPORT WindowHandle CreateMessageWindow(const std::string& class_name);
// Owner thread only. Drops the window's queued messages and timers; later
// posts to it fail with EINVAL. False for an unknown window or another
// thread's window.
HB_EXPORT bool DestroyMessageWindow(WindowHandle window);
HB_EXPORT bool IsWindowAlive(WindowHandle window);

// Any thread, first in first out per owner thread. 0 on success, otherwise
// an errno value (EINVAL: no such window).
HB_EXPORT int PostWindowMessage(WindowHandle window, uint32_t message, uint64_t wparam,
                                int64_t lparam, std::shared_ptr<const void> payload = nullptr);

// Window timers, owner thread only. A timer fires every `elapse` until it is
// killed, never before it is due, and only while the owner pumps; setting an
// id again replaces it. 0 on success, otherwise an errno value.
HB_EXPORT int SetWindowTimer(WindowHandle window, uint32_t timer_id,
                             std::chrono::milliseconds elapse, TimerProc procedure = nullptr);
HB_EXPORT bool KillWindowTimer(WindowHandle window, uint32_t timer_id);

// System notifications (power broadcasts, session changes) reach every window
// registered for them, each on its own thread.
HB_EXPORT bool RegisterForSystemNotifications(WindowHandle window);
HB_EXPORT void UnregisterForSystemNotifications(WindowHandle window);
// Any thread; the number of windows it was posted to.
HB_EXPORT int PostSystemNotification(uint32_t message, uint64_t wparam, int64_t lparam,
                                     std::shared_ptr<const void> payload = nullptr);

// The pump of the calling thread.
enum class PumpResult { kDispatched, kTimedOut, kQuit };
// Dispatches one message or due timer, waiting up to `timeout` for one.
HB_EXPORT PumpResult RunOne(std::chrono::milliseconds timeout);
// Pumps until `done` answers true (tested before each wait) or the time-out
// passes or a quit message arrives; answers `done()`.
HB_EXPORT bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Dispatches what is ready now (messages posted so far, timers due), never
// waiting; answers how many ran. A quit message stops it and stays pending.
HB_EXPORT int RunPending();
// For hosts with their own event loop: a descriptor that becomes readable
// when this thread has a message or a due timer; then call DispatchReady.
HB_EXPORT int WakeupFd();
HB_EXPORT int DispatchReady();

}  // namespace platform::window

#endif  // PLATFORM_MESSAGE_WINDOW_H_
