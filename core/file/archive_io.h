#ifndef CORE_FILE_ARCHIVE_IO_H_
#define CORE_FILE_ARCHIVE_IO_H_

// The file functions through which the zipper and the unzipper open their
// archives: minizip's 64-bit stdio functions, with an opener of our own so
// that the archive's descriptor is close-on-exec ("rbe", "r+be") and a new
// archive is created 0600, as every file the jobs create.
//
// Internal to the library. Any thread; keeps no state.

#include <ioapi.h>

namespace base::file::internal {

zlib_filefunc64_def ArchiveFileFunctions();

}  // namespace base::file::internal

#endif  // CORE_FILE_ARCHIVE_IO_H_
