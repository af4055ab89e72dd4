#include "common/log/log_staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uv.h>

#include <cstring>

#include "common/log/log_format.h"
#include "common/log/mmap_log_buffer.h"
#include "common/utils/file_util.h"
#include "common/utils/time_source.h"
#include "platform/exclusive_open.h"
#include "platform/file_descriptor.h"

namespace base::log {
namespace {

// Appends the text to an existing hour file, holding its lock as every
// writer of an hour file does. False when it cannot be written.
bool AppendToExistingFile(const std::string& path, std::string_view text) {
  int fd = platform::OpenFileExclusive(path, UV_FS_O_WRONLY | UV_FS_O_APPEND, 0);
  if (fd < 0) return false;
  bool ok = platform::WriteFully(fd, text) && fsync(fd) == 0;
  close(fd);
  return ok;
}

// Text left by an earlier run goes to the hour file of the staging file's
// last modification, when that is an older file that still exists;
// otherwise it stays and reaches the current file with the next flush.
void Recover(MmapLogBuffer& buffer, const std::string& dir, const std::string& prefix,
             const std::string& staging_path, const std::string& hour_path) {
  if (buffer.IsEmpty()) return;
  uint64_t seconds = 0;
  if (util::file::GetFileModifyTimeAsSeconds(staging_path, seconds) < 0 || seconds == 0) return;
  timespec modified{static_cast<time_t>(seconds), 0};
  std::string older = util::file::MakeFilePath(dir, internal::HourFileName(prefix, modified));
  if (older == hour_path || !util::file::IsFileExist(older)) return;
  if (AppendToExistingFile(older, buffer.Contents())) buffer.Reset();
}

// A file written only through its mapping need not get a fresh time at once;
// the time says which hour the staged text belongs to, so set it at each
// open, which the logger does when the hour changes.
void Touch(const std::string& path) {
  timespec now = util::time::internal::WallNow();
  timespec times[2] = {now, now};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

std::unique_ptr<LogStagingBuffer> OpenLogStagingBuffer(const std::string& dir,
                                                       const std::string& prefix,
                                                       const std::string& hour_path) {
  std::string path = util::file::MakeFilePath(dir, prefix + kStagingFileSuffix);
  auto mapping = mmap_file::Mmap(
      path, kStagingFileSize, [](const mmap_file::MemoryMapping& m, mmap_file::InitializeResult r) {
        if (r == mmap_file::kCreatedOrGrown) {
          std::memset(m.data(), 0, kStagingHeaderSize);
        }
      });
  if (!mapping) return nullptr;
  auto buffer = std::make_unique<MmapLogBuffer>(std::move(mapping));
  Recover(*buffer, dir, prefix, path, hour_path);
  Touch(path);
  return buffer;
}

}  // namespace base::log
