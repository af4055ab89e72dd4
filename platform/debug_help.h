#ifndef PLATFORM_DEBUG_HELP_H_
#define PLATFORM_DEBUG_HELP_H_

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/include/base_export.h"

// Capturing and symbolising the call stack of a thread of this process.
//
// Another thread is stopped by a real-time signal (StackDumpSignal()) sent
// with tgkill: its handler copies the raw return addresses into a buffer
// allocated beforehand and returns, so nothing allocates or locks while the
// thread is held. Names, file and line are looked up afterwards, once the
// thread runs again. The calling thread captures its own stack directly.
//
// Thread-safe: a DebugSession holds the one process-wide dump mutex, so
// sessions on several threads run one after another.
namespace platform::debughelp {

// The signal that asks a thread for its stack (SIGRTMIN + 5).
HB_EXPORT int StackDumpSignal();

// How long a capture waits for the thread to answer; a thread that does not
// answer in time counts as one that cannot be stopped. 1000 ms by default.
HB_EXPORT void SetThreadAnswerTimeoutMs(uint32_t ms);
HB_EXPORT uint32_t ThreadAnswerTimeoutMs();

// /proc/<pid> exists.
bool ProcessExists(pid_t pid);
// /proc/<pid>/task/<tid> exists.
bool ThreadExists(pid_t pid, pid_t tid);

enum class CaptureStatus {
  kCaptured,
  kNotStopped,  // another process, no answer in time, or the signal failed
  kNoContext,   // the thread answered without its register context
};

// One frame after symbolising.
struct FrameSymbol {
  uintptr_t address = 0;
  bool has_symbol = false;
  std::string name;            // demangled where it can be
  uintptr_t displacement = 0;  // address - symbol start
  std::string file;            // empty without line information
  int line = 0;
};

class DebugSession {
 public:
  // Blocks until no other session is open.
  DebugSession();
  ~DebugSession();
  DebugSession(const DebugSession&) = delete;
  DebugSession& operator=(const DebugSession&) = delete;

  // Frame 0 is the interrupted instruction, the others return addresses,
  // at most max_frames in all. The calling thread may name itself: its
  // frames then start at the caller of CaptureThread.
  CaptureStatus CaptureThread(pid_t pid, pid_t tid, size_t max_frames,
                              std::vector<uintptr_t>& frames);

  // Names from the modules' ELF symbol tables (dladdr as a fallback), file
  // and line from addr2line where the module carries line tables. Frames
  // after the first are return addresses and are looked up one byte back.
  std::vector<FrameSymbol> Symbolize(const std::vector<uintptr_t>& frames);

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace platform::debughelp

#endif  // PLATFORM_DEBUG_HELP_H_
