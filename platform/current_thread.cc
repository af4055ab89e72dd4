#include "platform/current_thread.h"

#include <pthread.h>
#include <unistd.h>

namespace platform {
namespace {

// pthread_setname_np refuses names longer than this many bytes.
constexpr std::size_t kKernelNameBytes = 15;

}  // namespace

pid_t CurrentThreadId() { return gettid(); }

void SetCurrentThreadName(const std::string& name) {
  pthread_setname_np(pthread_self(), KernelThreadName(name).c_str());
}

std::string KernelThreadName(const std::string& name) {
  if (name.size() <= kKernelNameBytes) return name;
  std::size_t cut = kKernelNameBytes;
  // Step back over continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

}  // namespace platform
