#ifndef CORE_PROCESSING_PROCESS_H_
#define CORE_PROCESSING_PROCESS_H_

// Child processes for the host: launch one, learn whether the launch worked
// and when the child exited, kill it.
//
//   auto request = std::make_unique<base::processing::Process::Request>();
//   request->file = "updater";                      // searched on PATH
//   request->args = {"updater", "--channel", "beta"};  // argv, no shell
//   auto process = base::processing::CreateSubProcess(
//       std::move(request), LooperThread::WorkerLooper(), LooperThread::MainLooper(), &delegate);
//   ...
//   process->Kill();  // signal 9; OnExited follows with 137
//
// The child's standard streams are the null device; it inherits the
// environment and the working directory. An exit by a signal is reported as
// 128 plus the signal number.
//
// Thread safety: CreateSubProcess, Kill, token and the release of the
// object may be called from any thread. The spawn, kill and exit detection
// run on the work looper, which must be a looper thread (one with an event
// loop); the delegate is called on the callback looper, never after the
// object has been released (the release waits for a delegate call in
// progress on another thread, and may itself happen inside one). Releasing
// the object does not kill the child.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/include/base_export.h"
#include "core/threading/looper.h"

namespace base::processing {

class HB_EXPORT Process {
 public:
  struct HB_EXPORT Request {
    Request();
    Request(const Request&);
    Request(Request&&) noexcept;
    Request& operator=(const Request&);
    Request& operator=(Request&&) noexcept;
    ~Request();

    // The program; searched on PATH when it holds no '/'.
    std::string file;
    // Starts the child in a session of its own, so that it may outlive us.
    bool detached = false;
    // Accepted and without effect here.
    bool windows_hide = false;
    // The whole argument vector, argument 0 included; empty means {file}.
    std::vector<std::string> args;
  };

  class HB_EXPORT Delegate {
   public:
    Delegate();
    Delegate(const Delegate&);
    Delegate& operator=(const Delegate&);
    virtual ~Delegate();

    // 0, or a negative libuv error code (then no OnExited follows).
    virtual void OnCreated(Process* process, int result) = 0;
    // The exit status, or 128 plus the signal number that ended the child.
    virtual void OnExited(Process* process, int64_t exit_status) = 0;
  };

  Process();
  Process(const Process&);
  Process& operator=(const Process&);
  virtual ~Process();

  // Kills the child with signal 9 if it still runs.
  virtual void Kill() = 0;
  // 24 lower-case hexadecimal characters, fixed for the object's life.
  virtual std::string token() = 0;
};

// Starts the launch on `work_looper` at once (before returning when called
// on that looper's thread); `delegate` (may be null; not owned, kept until
// the object is released) hears of it on `callback_looper`.
HB_EXPORT std::shared_ptr<Process> CreateSubProcess(
    std::unique_ptr<Process::Request> request, std::shared_ptr<base::threading::Looper> work_looper,
    std::shared_ptr<base::threading::Looper> callback_looper, Process::Delegate* delegate);

}  // namespace base::processing

#endif  // CORE_PROCESSING_PROCESS_H_
