/*
 * Tries the kernel's one-step rename first and uses the hard-link form only when that call is not
 * supported; errors leave as negative libuv codes.
 */
#include "platform/rename_noreplace.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>

namespace platform {

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  // EEXIST is not among these, so an occupied target is reported directly.
  if (error == EINVAL || error == ENOSYS) return internal::RenameNoReplaceByLink(from, to);
  return uv_translate_sys_error(error);
}

namespace internal {

int RenameNoReplaceByLink(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) != 0) return uv_translate_sys_error(errno);
  if (unlink(from.c_str()) != 0) {
    // Saved first, because the unlink below may overwrite errno.
    int error = errno;
    unlink(to.c_str());  // back to one name, the old one
    return uv_translate_sys_error(error);
  }
  return 0;
}

}  // namespace internal
}  // namespace platform
