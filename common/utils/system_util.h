#ifndef COMMON_UTILS_SYSTEM_UTIL_H_
#define COMMON_UTILS_SYSTEM_UTIL_H_

#include <memory>
#include <string>

#include "common/include/base_export.h"

// Operating-system actions the host asks for. Paths and texts are UTF-8.
// Every function may be called from any thread, except Reboot, which must
// run on the thread whose message loop is to end.
namespace util::system {

// Opens a file, folder or address with the desktop's handler (xdg-open),
// passing the path as one argument, never through a shell.
HB_EXPORT void Open(const std::string& path);
// Opens the folder `dir`; the desktop handler cannot select an item, so
// `file` only decides nothing here beyond being accepted.
HB_EXPORT void OpenDirectory(const std::string& dir, const std::string& file);
// Puts the text on the clipboard stand-in as UTF-16.
HB_EXPORT void CopyStringToPasteboard(const std::string& text);
HB_EXPORT std::string GetSysUserName();
// True when a running process's executable file name equals exe_name
// exactly, letter case included.
HB_EXPORT bool IsAppRunning(const std::string& exe_name);
// Named mutexes do not exist here: always false.
HB_EXPORT bool IsMutexExist(const std::string& name);
HB_EXPORT bool IsDebuggerConnected();
// The consent tests; true (accessible) when nothing says "deny".
HB_EXPORT bool IsCameraAccessible(bool unused);
HB_EXPORT bool IsMicAccessible(bool unused);
// Starts the host again with "--ppid=<this pid>" and asks the calling
// thread's message loop to quit.
HB_EXPORT void Reboot();
HB_EXPORT void Terminate(unsigned int exit_code);

// Tells the host when a camera or microphone permission changes. The
// callback runs on the monitor's own watcher thread; Stop and the destructor
// wait for that thread and must not be called from the callback.
class HB_EXPORT DeviceMonitor {
 public:
  using Callback = void (*)(void* context);
  virtual ~DeviceMonitor() = default;
  // False before Windows 10, for a null callback, when already running, or
  // when the watcher cannot be started.
  virtual bool Start(Callback callback, void* context) = 0;
  // Always true.
  virtual bool Stop() = 0;
};

HB_EXPORT std::unique_ptr<DeviceMonitor> CreateDeviceMonitor();

}  // namespace util::system

#endif  // COMMON_UTILS_SYSTEM_UTIL_H_
