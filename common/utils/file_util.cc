#include "common/utils/file_util.h"

#include <uv.h>

#include "common/log/logging.h"

namespace util::file {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string EnsureDirPathWithSlash(const std::string& dir) {
  if (dir.empty() || IsSeparator(dir.back())) return dir;
  return dir + '/';
}

std::string MakeFilePath(const std::string& dir, const std::string& name) {
  return EnsureDirPathWithSlash(dir) + name;
}

std::string MakeChildDirPath(const std::string& parent_dir, const std::string& path) {
  if (parent_dir.empty() || path.empty()) {
    HB_LOG_FAULT << "parent_dir or path is empty!";
    return std::string();
  }
  return EnsureDirPathWithSlash(parent_dir) + EnsureDirPathWithSlash(path);
}

std::string GetParentDir(const std::string& path) {
  size_t end = path.size();
  while (end > 0) {
    size_t separator = path.find_last_of("/\\", end - 1);
    if (separator == std::string::npos) return std::string();
    if (separator + 1 < end) return path.substr(0, separator);
    end = separator;  // a trailing separator: look before it
  }
  return std::string();
}

std::string GetFileExtName(const std::string& path) {
  size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

bool ParseFullPath(const std::string& path, std::string& dir, std::string& name, std::string& ext) {
  size_t separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return false;
  dir = path.substr(0, separator + 1);
  std::string file_part = path.substr(separator + 1);
  size_t dot = file_part.rfind('.');
  if (dot == std::string::npos) {
    name = file_part;
  } else {
    name = file_part.substr(0, dot);
    ext = file_part.substr(dot + 1);
  }
  return true;
}

bool GetFileFullName(const std::string& path, std::string& full_name) {
  std::string dir, name, ext;
  if (!ParseFullPath(path, dir, name, ext)) return false;
  full_name = ext.empty() ? name : name + "." + ext;
  return true;
}

std::string GetHomeDir() {
  char buffer[256] = {};
  size_t size = sizeof(buffer) - 1;
  if (uv_os_homedir(buffer, &size) != 0) return std::string();
  return std::string(buffer, size);
}

}  // namespace util::file
