// File tests, metadata, descriptors and whole-file operations.

#include <fcntl.h>

#include <cctype>

#include "common/utils/convert_util.h"
#include "common/utils/crypto_util.h"
#include "common/utils/file_util.h"
#include "common/utils/string_util.h"
#include "common/utils/uv_fs_sync.h"
#include "platform/exclusive_open.h"
#include "platform/file_stream.h"

namespace util::file {
namespace {

using internal::RunFs;
using internal::StatPath;

struct ImageSignature {
  const char* hex_prefix;
  ImageFormat format;
};

// Tried in order; the first key that prefixes the file's first 8 bytes (as
// upper-case hex) wins, so longer keys come before the short ones they start
// with.
constexpr ImageSignature kImageSignatures[] = {
    {"FFD8FF", kImageFormatJpeg},
    {"89504E470D0A1A0A", kImageFormatPng},
    {"47494638", kImageFormatGif},
    {"233F52474245", kImageFormatRadiance},
    {"49492A00", kImageFormatTiffLittleEndian},
    {"424D", kImageFormatBmp},
    {"0A", kImageFormatPcx},
    {"4D4D", kImageFormatTiffByteOrder},
    {"4949", kImageFormatTiffByteOrder},
    {"464F524D", kImageFormatIff},
    {"52494646", kImageFormatRiff},
    {"0000020000", kImageFormatTarga},
    {"0000100000", kImageFormatTargaRle},
    {"0000010001002020", kImageFormatIcon},
    {"0000020001002020", kImageFormatCursor},
};

std::string ToUpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Opens path, closes it again at once; true when the open succeeded.
bool ProbeOpen(const std::string& path, int flags) {
  int fd = OpenFile(path, flags, 0600);
  if (fd < 0) return false;
  CloseFile(fd);
  return true;
}

}  // namespace

bool AccessFile(const std::string& path, int mode) {
  return RunFs([&](uv_fs_t* r) { return uv_fs_access(nullptr, r, path.c_str(), mode, nullptr); }) >=
         0;
}

bool IsFileExist(const std::string& path) {
  uv_stat_t status;
  return StatPath(path, &status) >= 0;
}

int IsFileValid(const std::string& path) {
  uv_stat_t status;
  return StatPath(path, &status) >= 0 && status.st_size != 0 ? 1 : 0;
}

int GetFileLength(const std::string& path, uint64_t& size) {
  uv_stat_t status;
  int result = StatPath(path, &status);
  if (result >= 0) size = status.st_size;
  return result;
}

int GetFileModifyTimeAsSeconds(const std::string& path, uint64_t& seconds) {
  uv_stat_t status;
  int result = StatPath(path, &status);
  // The whole 64-bit seconds field: a 32-bit one ends in 2038.
  if (result >= 0) seconds = static_cast<uint64_t>(status.st_mtim.tv_sec);
  return result;
}

bool IsImageFile(const std::string& path) { return GetImageFileType(path) != kImageFormatUnknown; }

bool IsVideoFile(const std::string& path) {
  std::string ext = util::convert::ToLower(GetFileExtName(path).c_str());
  return ext == "mp4" || ext == "mov";
}

ImageFormat GetImageFileType(const std::string& path) {
  std::vector<uint8_t> head(8);
  if (ReadFileContent(path, 0, head) != static_cast<int>(head.size())) return kImageFormatUnknown;
  std::string hex = ToUpperAscii(util::crypto::EncodeHex(head.data(), head.size()));
  for (const ImageSignature& signature : kImageSignatures) {
    if (util::stringhelp::StartsWith(hex, signature.hex_prefix)) return signature.format;
  }
  return kImageFormatUnknown;
}

bool CanCreateFile(const std::string& path) {
  EnsureDirExist(GetParentDir(path));
  // Exclusive, so the probe can only ever delete the file it made itself.
  int fd = OpenFile(path, UV_FS_O_RDWR | UV_FS_O_CREAT | UV_FS_O_EXCL, 0600);
  if (fd == UV_EEXIST) return ProbeOpen(path, UV_FS_O_RDWR);
  if (fd < 0) return false;
  CloseFile(fd);
  RemoveFile(path);
  return true;
}

bool HasWritePermission(const std::string& dir) {
  EnsureDirExist(dir);
  std::string name = util::crypto::RandomBytes(4);
  if (name.empty()) return false;
  std::string path = MakeFilePath(dir, name);
  int fd = OpenFile(path, UV_FS_O_RDWR | UV_FS_O_CREAT | UV_FS_O_EXCL, 0600);
  if (fd < 0) return false;
  CloseFile(fd);
  RemoveFile(path);
  return true;
}

// The exclusive bit must not name a flag of this system's open().
static_assert((kFsOpenExclusiveLock &
               (O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_APPEND | O_NONBLOCK | O_SYNC | O_DIRECT |
                O_DIRECTORY | O_NOFOLLOW | O_NOATIME | O_CLOEXEC | O_PATH | O_TMPFILE | O_NOCTTY |
                O_DSYNC | O_ASYNC | O_LARGEFILE)) == 0);

int OpenFile(const std::string& path, int flags, int mode) {
  if ((flags & kFsOpenExclusiveLock) != 0) {
    return platform::OpenFileExclusive(path, flags & ~kFsOpenExclusiveLock, mode);
  }
  return RunFs(
      [&](uv_fs_t* r) { return uv_fs_open(nullptr, r, path.c_str(), flags, mode, nullptr); });
}

int CloseFile(int fd) {
  if (fd < 0) return -1;
  return RunFs([&](uv_fs_t* r) { return uv_fs_close(nullptr, r, fd, nullptr); });
}

int TruncateFile(int fd, int64_t size) {
  return RunFs([&](uv_fs_t* r) { return uv_fs_ftruncate(nullptr, r, fd, size, nullptr); });
}

int ReadFileContent(const std::string& path, int64_t offset, std::vector<uint8_t>& buffer) {
  uv_stat_t status;
  if (StatPath(path, &status) < 0 || status.st_size == 0) return -1;
  int fd = OpenFile(path, UV_FS_O_RDONLY, 0600);
  if (fd < 0) return -1;
  uv_buf_t chunk =
      uv_buf_init(reinterpret_cast<char*>(buffer.data()), static_cast<unsigned int>(buffer.size()));
  int read =
      RunFs([&](uv_fs_t* r) { return uv_fs_read(nullptr, r, fd, &chunk, 1, offset, nullptr); });
  CloseFile(fd);
  return read < 1 ? -1 : read;
}

int RemoveFile(const std::string& path) {
  return RunFs([&](uv_fs_t* r) { return uv_fs_unlink(nullptr, r, path.c_str(), nullptr); });
}

int RenameFile(const std::string& from, const std::string& to) {
  return RunFs(
      [&](uv_fs_t* r) { return uv_fs_rename(nullptr, r, from.c_str(), to.c_str(), nullptr); });
}

bool FileCopy(const std::string& destination, const std::string& source) {
  return RunFs([&](uv_fs_t* r) {
           return uv_fs_copyfile(nullptr, r, source.c_str(), destination.c_str(), 0, nullptr);
         }) >= 0;
}

bool ChmodFile(const std::string& path, int mode) {
  return RunFs([&](uv_fs_t* r) { return uv_fs_chmod(nullptr, r, path.c_str(), mode, nullptr); }) >=
         0;
}

namespace {

// The callers' mode numbers are the platform's: in 0x01, out 0x02, ate 0x04,
// app 0x08, trunc 0x10, binary 0x20. The standard library here numbers the
// same flags differently (its "app" is 0x01), so they are translated; a
// reading stream must never get "app", which would create a missing file.
std::ios_base::openmode TranslateStreamMode(int mode) {
  std::ios_base::openmode result{};
  if (mode & kStreamIn) result |= std::ios_base::in;
  if (mode & kStreamOut) result |= std::ios_base::out;
  if (mode & kStreamAte) result |= std::ios_base::ate;
  if (mode & kStreamApp) result |= std::ios_base::app;
  if (mode & kStreamTrunc) result |= std::ios_base::trunc;
  if (mode & kStreamBinary) result |= std::ios_base::binary;
  return result;
}

}  // namespace

// The standard streams open without close-on-exec; it is set at once, which
// leaves a spawn on another thread a short window to inherit the descriptor.
std::ifstream CreateIfStream(const std::string& path, int mode) {
  std::ifstream stream(path, TranslateStreamMode(mode) | std::ios_base::in);
  if (stream.is_open()) platform::SetStreamCloseOnExec(*stream.rdbuf());
  return stream;
}

std::ofstream CreateOfStream(const std::string& path, int mode) {
  std::ofstream stream(path, TranslateStreamMode(mode) | std::ios_base::out);
  if (stream.is_open()) platform::SetStreamCloseOnExec(*stream.rdbuf());
  return stream;
}

}  // namespace util::file
