#ifndef PLATFORM_OS_VERSION_H_
#define PLATFORM_OS_VERSION_H_

#include <cstdint>

#include "common/include/base_export.h"

// The operating-system version the library reports. Linux has no such
// version ladder, so it is a setting: 10.0 without service pack by default.
// The version code is (major + 1000) * 10000 + minor * 100 + service pack;
// 0 stands for "the version query is missing". Any thread.
namespace platform {

HB_EXPORT void SetOsVersion(uint32_t major, uint32_t minor, uint32_t service_pack);
HB_EXPORT void SetOsVersionCode(uint32_t code);
HB_EXPORT uint32_t OsVersionCode();

}  // namespace platform

#endif  // PLATFORM_OS_VERSION_H_
