#ifndef CORE_NET_DOWNLOAD_TMP_FILE_H_
#define CORE_NET_DOWNLOAD_TMP_FILE_H_

// Internal: the temporary file of a download, in the target's directory,
// named by the MD5 of the URL so that a later download of the same URL
// resumes it. Not exported. Any thread; keeps no state.
//
// The name is predictable and the directory may be shared, so a candidate
// is opened without following a link and kept only when it is a regular
// file of this process's user with one link; every open takes the
// exclusive lock, which makes a second downloader of the same URL take the
// next candidate.

#include <string>

namespace base::net {

struct DownloadTmpFile {
  int fd = -1;       // for the file writer, which closes it
  int lock_fd = -1;  // a duplicate whose lock outlives the writer's close
  std::string path;  // empty when no candidate could be opened
  bool ok() const { return fd >= 0; }
};

// Tries dir + stem + ".tmp", then dir + stem + "(n).tmp" for n = 1 to 99,
// opened read-write, created, appended to and never truncated, mode 0600.
// Each refused candidate writes the level-3 line "open tmp[<path>] error:"
// with the error's name.
DownloadTmpFile OpenDownloadTmpFile(const std::string& dir, const std::string& stem);

// Closes the duplicate, which ends the lock; the writer's descriptor is the
// writer's.
void ReleaseDownloadTmpLock(DownloadTmpFile& file);

}  // namespace base::net

#endif  // CORE_NET_DOWNLOAD_TMP_FILE_H_
