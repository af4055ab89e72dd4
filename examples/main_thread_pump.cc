/*
 * Keeps the main thread's messages flowing while a step waits for work on other threads, and lets
 * a signal cut each such wait short. The handler only sets an atomic flag, which PumpUntil tests
 * between slices.
 */
#include "examples/main_thread_pump.h"

#include <signal.h>

#include <atomic>

#include "core/threading/looper_thread.h"
#include "platform/message_window.h"

namespace example {
namespace {

std::atomic<bool> s_interrupted{false};

void OnInterrupt(int signal_number) {
  s_interrupted.store(true);
  // A second Ctrl-C is not asked twice.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return s_interrupted.load(); }

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               const std::function<void()>& tick) {
  constexpr std::chrono::milliseconds kSlice{50};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done() && !Interrupted()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than a millisecond left counts as expired.
    if (left <= std::chrono::milliseconds::zero()) break;
    // A signal posts no message, so the slice bounds how long an interrupt goes unnoticed; with 20
    // ms left, the slice is 20 ms.
    platform::window::RunUntil(done, std::min(left, kSlice));
    if (tick) tick();
  }
  return done();
}

void WakeMainThread() {
  base::threading::LooperThread::MainLooper()->PostRunnable([] {}, 0);
}

bool RunOnLooper(const std::shared_ptr<base::threading::Looper>& looper,
                 const std::function<void()>& task) {
  // Shared, because the task may still run after the wait has ended. Whatever the task itself
  // captures by reference must live that long too.
  auto ran = std::make_shared<std::atomic<bool>>(false);
  if (looper->PostRunnable(
          [task, ran] {
            task();
            ran->store(true);
            WakeMainThread();
          },
          0) == 0) {
    return false;
  }
  return PumpUntil([&] { return ran->load(); }, kStepWait);
}

}  // namespace example
