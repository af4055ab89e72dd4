#include "core/file/archive_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace base::file::internal {
namespace {

// minizip's own opener reads the mode in this order too: a read-only open
// first, then an existing file opened for writing, then a new file.
voidpf ZCALLBACK OpenArchive(voidpf opaque, const void* filename, int mode) {
  (void)opaque;
  if (filename == nullptr) return nullptr;
  const char* path = static_cast<const char*>(filename);
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
    return fopen64(path, "rbe");
  }
  if ((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0) return fopen64(path, "r+be");
  if ((mode & ZLIB_FILEFUNC_MODE_CREATE) == 0) return nullptr;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) close(fd);
  return file;
}

}  // namespace

zlib_filefunc64_def ArchiveFileFunctions() {
  zlib_filefunc64_def functions;
  fill_fopen64_filefunc(&functions);
  functions.zopen64_file = &OpenArchive;
  return functions;
}

}  // namespace base::file::internal
