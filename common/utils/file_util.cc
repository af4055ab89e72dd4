#include "common/utils/file_util.h"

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

bool ParseFullPath(const std::string& path, std::string& dir, std::string& name,
                   std::string& ext) {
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

}  // namespace util::file
