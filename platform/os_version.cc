#include "platform/os_version.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<uint32_t> g_version_code{(10 + 1000) * 10000};

}  // namespace

void SetOsVersion(uint32_t major, uint32_t minor, uint32_t service_pack) {
  g_version_code = (major + 1000) * 10000 + minor * 100 + service_pack;
}

void SetOsVersionCode(uint32_t code) { g_version_code = code; }

uint32_t OsVersionCode() { return g_version_code.load(); }

}  // namespace platform
