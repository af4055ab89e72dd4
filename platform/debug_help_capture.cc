// Stack capture by signal. The handler only reads the interrupted
// instruction pointer and calls backtrace() into the static slot; the dumper
// waits on the slot's state word with a futex.

#include <execinfo.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <string>

#include "platform/current_thread.h"
#include "platform/debug_help.h"

namespace platform::debughelp {
namespace {

// Room for the deepest dump plus the handler's own frames (sanitizer
// runtimes add several between the handler and the signal frame).
constexpr int kSlotFrames = 192;

enum SlotState : int { kIdle = 0, kRequested = 1, kCapturing = 2, kDone = 3 };

struct CaptureSlot {
  std::atomic<int> state{kIdle};
  std::atomic<pid_t> tid{0};
  // Written by the handler between kCapturing and kDone only.
  uintptr_t pc = 0;
  int count = 0;
  void* frames[kSlotFrames] = {};
};

CaptureSlot s_slot;
std::atomic<uint32_t> s_timeout_ms{1000};
std::mutex s_dump_mutex;
bool s_handler_installed = false;  // guarded by s_dump_mutex

int* FutexWord() { return reinterpret_cast<int*>(&s_slot.state); }

void FutexWake() { syscall(SYS_futex, FutexWord(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

void FutexWait(int expected, const timespec& relative) {
  syscall(SYS_futex, FutexWord(), FUTEX_WAIT_PRIVATE, expected, &relative, nullptr, 0);
}

uintptr_t InterruptedPc(void* context) {
  if (context == nullptr) return 0;
  auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

void OnDumpSignal(int, siginfo_t* info, void* context) {
  int saved_errno = errno;
  bool from_us = info != nullptr && info->si_pid == getpid();
  if (from_us && s_slot.tid.load(std::memory_order_acquire) == CurrentThreadId()) {
    int expected = kRequested;
    if (s_slot.state.compare_exchange_strong(expected, kCapturing, std::memory_order_acq_rel)) {
      s_slot.pc = InterruptedPc(context);
      s_slot.count = backtrace(s_slot.frames, kSlotFrames);
      s_slot.state.store(kDone, std::memory_order_release);
      FutexWake();
    }
  }
  errno = saved_errno;
}

// Called with s_dump_mutex held.
void InstallHandlerOnce() {
  if (s_handler_installed) return;
  // backtrace() loads the unwinder on its first call, which allocates: do it
  // here rather than in the handler.
  void* warm[4];
  backtrace(warm, 4);
  struct sigaction action = {};
  action.sa_sigaction = OnDumpSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(StackDumpSignal(), &action, nullptr);
  s_handler_installed = true;
}

timespec Remaining(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t ns = (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
  if (ns < 0) ns = 0;
  return timespec{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
}

timespec DeadlineAfter(uint32_t ms) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  int64_t ns = deadline.tv_nsec + static_cast<int64_t>(ms % 1000) * 1000000LL;
  deadline.tv_sec += ms / 1000 + ns / 1000000000LL;
  deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return deadline;
}

bool Expired(const timespec& deadline) {
  timespec left = Remaining(deadline);
  return left.tv_sec == 0 && left.tv_nsec == 0;
}

// Waits while the state is `from`; false when the deadline passed first.
bool WaitWhile(int from, const timespec& deadline) {
  while (s_slot.state.load(std::memory_order_acquire) == from) {
    if (Expired(deadline)) return false;
    FutexWait(from, Remaining(deadline));
  }
  return true;
}

// Keeps the frames from the caller of CaptureThread on. backtrace() and the
// sanitizer runtimes add frames of their own in front, so the cut is made
// after CaptureThread's frame, found by this function's return address.
__attribute__((noinline)) void CaptureSelf(size_t max_frames, std::vector<uintptr_t>& frames) {
  auto in_capture_thread = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  void* raw[kSlotFrames];
  int count = backtrace(raw, kSlotFrames);
  int start = count;
  for (int i = 0; i < count; ++i) {
    if (reinterpret_cast<uintptr_t>(raw[i]) == in_capture_thread) {
      start = i + 1;
      break;
    }
  }
  for (int i = start; i < count && frames.size() < max_frames; ++i) {
    frames.push_back(reinterpret_cast<uintptr_t>(raw[i]));
  }
}

// Frame 0 is the interrupted pc; the unwinder's frames continue after the
// entry of the signal frame, which carries that same pc.
void CopySlotFrames(size_t max_frames, std::vector<uintptr_t>& frames) {
  frames.push_back(s_slot.pc);
  int count = s_slot.count < 0 ? 0 : s_slot.count;
  int start = -1;
  for (int i = 0; i < count; ++i) {
    if (reinterpret_cast<uintptr_t>(s_slot.frames[i]) == s_slot.pc) {
      start = i + 1;
      break;
    }
  }
  if (start < 0) return;
  for (int i = start; i < count && frames.size() < max_frames; ++i) {
    frames.push_back(reinterpret_cast<uintptr_t>(s_slot.frames[i]));
  }
}

}  // namespace

int StackDumpSignal() { return SIGRTMIN + 5; }

void SetThreadAnswerTimeoutMs(uint32_t ms) { s_timeout_ms.store(ms, std::memory_order_relaxed); }

uint32_t ThreadAnswerTimeoutMs() { return s_timeout_ms.load(std::memory_order_relaxed); }

bool ProcessExists(pid_t pid) {
  struct stat st;
  return pid > 0 && stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0;
}

bool ThreadExists(pid_t pid, pid_t tid) {
  struct stat st;
  std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
  return pid > 0 && tid > 0 && stat(path.c_str(), &st) == 0;
}

DebugSession::DebugSession() : lock_(s_dump_mutex) { InstallHandlerOnce(); }

DebugSession::~DebugSession() = default;

CaptureStatus DebugSession::CaptureThread(pid_t pid, pid_t tid, size_t max_frames,
                                          std::vector<uintptr_t>& frames) {
  frames.clear();
  if (pid != getpid()) return CaptureStatus::kNotStopped;
  if (tid == CurrentThreadId()) {
    CaptureSelf(max_frames, frames);
    return CaptureStatus::kCaptured;
  }
  // A handler left running by an earlier capture still owns the slot.
  if (s_slot.state.load(std::memory_order_acquire) == kCapturing) {
    return CaptureStatus::kNotStopped;
  }
  s_slot.tid.store(tid, std::memory_order_release);
  s_slot.state.store(kRequested, std::memory_order_release);
  if (syscall(SYS_tgkill, pid, tid, StackDumpSignal()) != 0) {
    s_slot.state.store(kIdle, std::memory_order_release);
    return CaptureStatus::kNotStopped;
  }
  timespec deadline = DeadlineAfter(ThreadAnswerTimeoutMs());
  WaitWhile(kRequested, deadline);
  int expected = kRequested;
  if (s_slot.state.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel)) {
    return CaptureStatus::kNotStopped;  // no answer; a late signal finds the slot idle
  }
  // The handler has claimed the slot: it finishes in a moment unless the
  // thread is stopped from outside, so wait once more at most.
  if (!WaitWhile(kCapturing, DeadlineAfter(ThreadAnswerTimeoutMs()))) {
    return CaptureStatus::kNotStopped;
  }
  s_slot.tid.store(0, std::memory_order_release);
  if (s_slot.pc == 0) {
    s_slot.state.store(kIdle, std::memory_order_release);
    return CaptureStatus::kNoContext;
  }
  CopySlotFrames(max_frames, frames);
  s_slot.state.store(kIdle, std::memory_order_release);
  return CaptureStatus::kCaptured;
}

}  // namespace platform::debughelp
