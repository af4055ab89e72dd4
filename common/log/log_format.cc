#include <string>

#include "common/log/log.h"
#include "common/log/log_writer.h"
#include "common/utils/file_util.h"

namespace base::log {

const char* LevelName(int level) {
  static const char* const kNames[8] = {"",   "fault", "cpe",  "error",
                                        "warning", "cp", "info", "debug"};
  if (level < 1 || level > 7) return "";
  return kNames[level];
}

std::string GenerateLogSrcPath(const std::string& path, int line) {
  constexpr size_t kWidth = 30;
  std::string text;
  if (!util::file::GetFileFullName(path, text)) text = path;
  text += ":" + base::IntToString(line, 0);
  if (text.size() < kWidth) return text + std::string(kWidth - text.size(), ' ');
  if (text.size() > kWidth) return text.substr(0, 3) + "..." + text.substr(text.size() - 24);
  return text;
}

}  // namespace base::log
