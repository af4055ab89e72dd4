#ifndef PLATFORM_SYSTEM_ROOT_H_
#define PLATFORM_SYSTEM_ROOT_H_

#include <string>

#include "common/include/base_export.h"

// The directory under which the device readers find /proc and /sys. It is "/"
// unless the host or a test points it at a fixture tree. Any thread may read
// it; set it before the readers run.
namespace platform {

HB_EXPORT void SetSystemRoot(const std::string& root);
HB_EXPORT std::string SystemRoot();
// The system path `absolute` (e.g. "/sys/class/net") under the root.
HB_EXPORT std::string SystemPath(const std::string& absolute);

// Whole-file read of a small system file, without its trailing new lines.
// False when the file cannot be read.
bool ReadSystemFile(const std::string& absolute, std::string& text);

}  // namespace platform

#endif  // PLATFORM_SYSTEM_ROOT_H_
