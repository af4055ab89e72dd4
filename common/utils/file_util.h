#ifndef COMMON_UTILS_FILE_UTIL_H_
#define COMMON_UTILS_FILE_UTIL_H_

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/include/base_export.h"

// Synchronous file-system helpers over libuv's file-system requests, run on
// the calling thread. Paths are UTF-8; both '/' and '\\' are separators when a
// path is taken apart, and a separator these functions add is '/'.
//
// Functions returning int pass libuv's result through: 0 or a count or
// descriptor (0 included) on success, a negative UV_E* code on failure. Those
// returning bool are true exactly when that result is not negative, unless
// stated otherwise. Nothing throws; only MakeChildDirPath logs.
//
// Every function may be called from any thread; none keeps state or locks.
namespace util::file {

// Called for each entry of a walk with its full path; is_file is true only
// for regular files (directories, links and others give false). go_on is true
// on entry; clearing it ends the walk.
using EnumDirCallback = std::function<void(const std::string& path, bool is_file, bool& go_on)>;

// What the first bytes of a file say it is.
enum ImageFormat : int32_t {
  kImageFormatUnknown = 0,
  kImageFormatJpeg = 1,
  kImageFormatPng = 2,
  kImageFormatGif = 3,
  kImageFormatRadiance = 4,  // "#?RGBE"
  kImageFormatTiffLittleEndian = 5,
  kImageFormatBmp = 6,
  kImageFormatPcx = 7,
  kImageFormatTiffByteOrder = 8,
  kImageFormatIff = 9,
  kImageFormatRiff = 10,
  kImageFormatTarga = 11,
  kImageFormatTargaRle = 12,  // the key reads 0x10 where RLE Targa has 10
  kImageFormatIcon = 13,
  kImageFormatCursor = 14,
};

// ---- Path text ----

// Appends '/' to a non-empty path that does not end in a separator.
HB_EXPORT std::string EnsureDirPathWithSlash(const std::string& dir);
// EnsureDirPathWithSlash(dir) followed by name.
HB_EXPORT std::string MakeFilePath(const std::string& dir, const std::string& name);
// Both parts with a separator after each; "" (and a fault log line) when
// either is empty.
HB_EXPORT std::string MakeChildDirPath(const std::string& parent_dir, const std::string& path);
// The text before the last separator, trailing separators ignored; "" for a
// separator-less name ("a/b/" -> "a", "C:\\" -> "").
HB_EXPORT std::string GetParentDir(const std::string& path);
// The text after the last '.' of the whole path; "" without one.
HB_EXPORT std::string GetFileExtName(const std::string& path);
// Splits at the last separator; false (outputs untouched) without one. ext is
// left untouched when the file part has no '.'.
HB_EXPORT bool ParseFullPath(const std::string& path, std::string& dir, std::string& name,
                             std::string& ext);
// The file part with its extension; false (full_name untouched) without a
// separator.
HB_EXPORT bool GetFileFullName(const std::string& path, std::string& full_name);
// The user's home directory; "" when it is 255 bytes or longer or unknown.
HB_EXPORT std::string GetHomeDir();

// ---- Tests and metadata ----

// mode: F_OK or R_OK | W_OK | X_OK.
HB_EXPORT bool AccessFile(const std::string& path, int mode);
// The path (file or directory) can be stat'ed.
HB_EXPORT bool IsFileExist(const std::string& path);
// 1 for an existing non-empty file, else 0.
HB_EXPORT int IsFileValid(const std::string& path);
// size and seconds are left untouched on failure.
HB_EXPORT int GetFileLength(const std::string& path, uint64_t& size);
HB_EXPORT int GetFileModifyTimeAsSeconds(const std::string& path, uint64_t& seconds);
HB_EXPORT bool IsImageFile(const std::string& path);
// The extension, lower-cased, is "mp4" or "mov".
HB_EXPORT bool IsVideoFile(const std::string& path);
// From the first 8 bytes; a shorter file is never recognised.
HB_EXPORT ImageFormat GetImageFileType(const std::string& path);
// Creates missing parents (they stay), then probes by creating path
// exclusively and deleting it again. An existing file is never touched: the
// answer is then whether it opens for reading and writing.
HB_EXPORT bool CanCreateFile(const std::string& path);
// Creates dir when missing, then creates and deletes a randomly named file.
HB_EXPORT bool HasWritePermission(const std::string& dir);

// ---- Directories ----

// One directory, mode 0700; the parent must exist.
HB_EXPORT bool MakeDir(const std::string& path);
// Creates path and its missing ancestors, failures ignored. A path without a
// separator is never created.
HB_EXPORT void EnsureDirExist(const std::string& path);
HB_EXPORT int RemoveEmptyDir(const std::string& path);
// One level deep. Returns at once, without calling back, when dir cannot be
// opened or is itself a symbolic link.
HB_EXPORT void EnumDir(const std::string& dir, EnumDirCallback callback);
// Depth first; the callback sees each entry before it is removed (directory
// paths end in '/') and may keep it by clearing go_on, which ends that
// level's walk. Then removes dir when empty. Symbolic links are removed, never
// followed; a dir that is itself a link is left alone. Failures are ignored.
HB_EXPORT void RemoveDir(const std::string& dir, EnumDirCallback callback);

// ---- Files and descriptors ----

// Added to OpenFile's flags: open without sharing, keeping out every other
// exclusive opener until the descriptor is closed (UV_EBUSY while another
// holds the file). libuv's own UV_FS_O_EXLOCK is 0 on this platform; this
// bit, its desktop value, is the library's and never reaches the system.
inline constexpr int kFsOpenExclusiveLock = 0x10000000;

// flags: UV_FS_O_*, plus kFsOpenExclusiveLock; a descriptor (0 or more) or a
// negative code.
HB_EXPORT int OpenFile(const std::string& path, int flags, int mode);
// -1, without a call, for a negative descriptor.
HB_EXPORT int CloseFile(int fd);
HB_EXPORT int TruncateFile(int fd, int64_t size);
// One read of buffer.size() bytes at offset (the vector is not resized);
// the count read, or -1 for a missing or empty file, an error or 0 bytes.
HB_EXPORT int ReadFileContent(const std::string& path, int64_t offset,
                              std::vector<uint8_t>& buffer);
HB_EXPORT int RemoveFile(const std::string& path);
HB_EXPORT int RenameFile(const std::string& from, const std::string& to);
// Copies source onto destination, replacing it. Destination comes first.
HB_EXPORT bool FileCopy(const std::string& destination, const std::string& source);
HB_EXPORT bool ChmodFile(const std::string& path, int mode);
// Stream mode bits, numbered as on the platform the library was designed for.
constexpr int kStreamIn = 0x01;
constexpr int kStreamOut = 0x02;
constexpr int kStreamAte = 0x04;
constexpr int kStreamApp = 0x08;
constexpr int kStreamTrunc = 0x10;
constexpr int kStreamBinary = 0x20;

// mode: the kStream* bits above (not std::ios_base values); in (out) is
// always added. The caller tests is_open().
HB_EXPORT std::ifstream CreateIfStream(const std::string& path, int mode);
HB_EXPORT std::ofstream CreateOfStream(const std::string& path, int mode);

}  // namespace util::file

#endif  // COMMON_UTILS_FILE_UTIL_H_
