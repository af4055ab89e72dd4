#include "common/log/log_format.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/log/log.h"
#include "common/log/log_writer.h"
#include "common/utils/file_util.h"
#include "common/utils/time_source.h"
#include "common/utils/time_util.h"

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

std::string FormatLogFileName(const struct tm& calendar) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.4d%.2d%.2d%.2d", calendar.tm_year, calendar.tm_mon,
                calendar.tm_mday, calendar.tm_hour);
  return text;
}

std::string GenerateLogTime() { return internal::GenerateLogTime(util::time::internal::WallNow()); }

std::string GenerateLogProcessId() { return std::to_string(getpid()); }

namespace internal {
namespace {

void AppendPadded(std::string& out, const std::string& text, size_t width) {
  out += text;
  if (text.size() < width) out.append(width - text.size(), ' ');
}

}  // namespace

std::string GenerateLogTime(const timespec& wall) {
  struct tm calendar = util::time::MakeBeijingTime(static_cast<uint64_t>(wall.tv_sec));
  char text[64];
  std::snprintf(text, sizeof(text), "%.4d/%.2d/%.2d %.2d:%.2d:%.2d.%.3u", calendar.tm_year,
                calendar.tm_mon, calendar.tm_mday, calendar.tm_hour, calendar.tm_min,
                calendar.tm_sec, static_cast<unsigned>(wall.tv_nsec / 1000000));
  return text;
}

std::string HourFileName(const std::string& prefix, const timespec& wall) {
  return prefix + "_" +
         FormatLogFileName(util::time::MakeBeijingTime(static_cast<uint64_t>(wall.tv_sec))) +
         ".log";
}

void AppendLogLine(const LogInfo& info, const std::string& time, const std::string& process_id,
                   std::string& out) {
  std::string source = GenerateLogSrcPath(info.file, info.line);
  out.reserve(out.size() + 23 + 8 + 8 + 8 + source.size() + 10 + info.function.size() +
              info.message.size() + 8);
  AppendPadded(out, time, 23);
  out += '|';
  AppendPadded(out, info.level_name, 8);
  out += '|';
  AppendPadded(out, process_id, 8);
  out += '|';
  AppendPadded(out, info.thread_id, 8);
  out += '|';
  AppendPadded(out, source, 30);
  out += '|';
  AppendPadded(out, info.function, 10);
  out += '|';
  out += info.message;
  out += '\n';
}

}  // namespace internal
}  // namespace base::log
