#include "platform/file_space.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {
namespace {

constexpr off_t kZeroChunk = 64 * 1024;

int Allocate(int fd, off_t from, off_t to) {
  int rc;
  do {
    rc = fallocate(fd, 0, from, to - from);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

int WriteZeros(int fd, off_t from, off_t to) {
  static const std::vector<char> zeros(kZeroChunk, 0);
  while (from < to) {
    size_t chunk = static_cast<size_t>(std::min(to - from, kZeroChunk));
    ssize_t n = pwrite(fd, zeros.data(), chunk, from);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    from += n;
  }
  return 0;
}

// Blocks for [from, to): fallocate, or zero bytes where the file system
// lacks it (the range holds no data either way).
int Back(int fd, off_t from, off_t to) {
  int error = Allocate(fd, from, to);
  if (error == EOPNOTSUPP || error == ENOSYS) error = WriteZeros(fd, from, to);
  return error;
}

// Backs every hole below `end`, leaving the data alone; sets `filled` when
// there was one. A file system that cannot report holes says the whole file
// is data, which is then trusted.
int BackHoles(int fd, off_t end, bool* filled) {
  off_t position = 0;
  while (position < end) {
    off_t hole = lseek(fd, position, SEEK_HOLE);
    if (hole < 0 || hole >= end) return 0;
    off_t data = lseek(fd, hole, SEEK_DATA);
    if (data < 0 || data > end) data = end;  // ENXIO: a hole up to the end
    *filled = true;
    int error = Back(fd, hole, data);
    if (error != 0) return error;
    position = data;
  }
  return 0;
}

}  // namespace

int ReserveFileSpace(int fd, uint64_t size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  const off_t old_length = st.st_size;
  bool filled = false;
  int error = BackHoles(fd, old_length, &filled);
  if (filled) {
    // Backing holes changes no byte; the file keeps its times (the logger
    // reads the staging file's age).
    const timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(fd, times);
  }
  const off_t target = static_cast<off_t>(size);
  if (error == 0 && target > old_length) error = Back(fd, old_length, target);
  if (error != 0) {
    // Whatever part of the growth went through is given back.
    struct stat now;
    if (fstat(fd, &now) == 0 && now.st_size > old_length) {
      while (ftruncate(fd, old_length) != 0 && errno == EINTR) {
      }
    }
  }
  return error;
}

}  // namespace platform
