#ifndef COMMON_UTILS_FILE_UTIL_H_
#define COMMON_UTILS_FILE_UTIL_H_

#include <string>

#include "common/include/base_export.h"

// Synchronous file-system helpers. Paths are UTF-8; both '/' and '\\' are
// separators when a path is taken apart, and a separator these functions add
// is '/'. Every function may be called from any thread; none keeps state.
namespace util::file {

// Appends '/' to a non-empty path that does not end in a separator.
HB_EXPORT std::string EnsureDirPathWithSlash(const std::string& dir);
// EnsureDirPathWithSlash(dir) followed by name.
HB_EXPORT std::string MakeFilePath(const std::string& dir, const std::string& name);
// Splits at the last separator; false (outputs untouched) without one. ext is
// left untouched when the file part has no '.'.
HB_EXPORT bool ParseFullPath(const std::string& path, std::string& dir, std::string& name,
                             std::string& ext);
// The file part with its extension; false (full_name untouched) without a
// separator.
HB_EXPORT bool GetFileFullName(const std::string& path, std::string& full_name);

}  // namespace util::file

#endif  // COMMON_UTILS_FILE_UTIL_H_
