/*
 * Passes text to one process-wide sink under a mutex, which an atomic flag lets senders skip when
 * none is installed.
 */
#include "platform/debug_output.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace platform {
namespace {

struct SinkHolder {
  std::mutex mutex;
  DebugOutputSink sink;
  std::atomic<bool> installed{false};
};

SinkHolder& Holder() {
  // Never deleted, so late senders at exit still find it.
  static SinkHolder* holder = new SinkHolder();
  return *holder;
}

}  // namespace

void SetDebugOutputSink(DebugOutputSink sink) {
  SinkHolder& holder = Holder();
  std::lock_guard<std::mutex> lock(holder.mutex);
  holder.installed = static_cast<bool>(sink);
  holder.sink = std::move(sink);
}

bool HasDebugOutputSink() { return Holder().installed.load(std::memory_order_acquire); }

void OutputDebugText(const std::string& text) {
  SinkHolder& holder = Holder();
  if (!holder.installed.load(std::memory_order_acquire)) return;
  // Held during the call, so a sink must not send text or replace itself.
  std::lock_guard<std::mutex> lock(holder.mutex);
  if (holder.sink) holder.sink(text);
}

}  // namespace platform
