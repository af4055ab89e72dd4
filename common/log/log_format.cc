/*
 * Builds the text of log lines and the names of hour files, keeping no state between calls.
 * AppendLogLine adds one line to the end of the caller's string, padding its columns and using
 * AppendSourceColumn for the source, as GenerateLogSrcPath does. The time helpers turn a
 * wall-clock reading into a UTC+8 calendar before printing it.
 */
#include "common/log/log_format.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/log/log.h"
#include "common/utils/file_util.h"
#include "common/utils/time_source.h"
#include "common/utils/time_util.h"

namespace base::log {

const char* LevelName(int level) {
  static const char* const kNames[8] = {"",        "fault", "cpe",  "error",
                                        "warning", "cp",    "info", "debug"};
  // Guards the table index; slot 0 is a filler so that a level indexes directly.
  if (level < 1 || level > 7) return "";
  return kNames[level];
}

std::string GenerateLogSrcPath(const std::string& path, int line) {
  std::string column;
  internal::AppendSourceColumn(internal::SourceFileName(path), line, column);
  return column;
}

std::string FormatLogFileName(const struct tm& calendar) {
  // The fields are printed unadjusted, so the calendar must hold the full year and a month counted
  // from 1: 2025, 3, 7, 9 gives "2025030709".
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
  // Longer text is kept whole; without the test the unsigned difference would wrap.
  if (text.size() < width) out.append(width - text.size(), ' ');
}

}  // namespace

std::string GenerateLogTime(const timespec& wall) {
  struct tm calendar = util::time::MakeBeijingTime(static_cast<uint64_t>(wall.tv_sec));
  char text[64];
  // The division cuts off, so 999999999 ns prints as .999 and never as 1000.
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

std::string SourceFileName(const std::string& path) {
  std::string name;
  if (!util::file::GetFileFullName(path, name)) name = path;
  return name;
}

void AppendSourceColumn(const std::string& file_name, int line, std::string& out) {
  constexpr size_t kWidth = 30;
  char number[16];
  int digits = std::snprintf(number, sizeof(number), ":%d", line);
  size_t size = file_name.size() + static_cast<size_t>(digits);
  if (size <= kWidth) {
    out += file_name;
    out.append(number, static_cast<size_t>(digits));
    out.append(kWidth - size, ' ');
    return;
  }
  // First 3 characters, "...", last 24.
  std::string text = file_name + number;
  // At least 31 characters here, so size() - 24 cannot wrap. The tail keeps the line number, and 3
  // + 3 + 24 fills the 30 columns.
  out.append(text, 0, 3);
  out += "...";
  out.append(text, text.size() - 24, 24);
}

void AppendLogLine(const LogInfo& info, const std::string& second_text, unsigned msec,
                   const std::string& process_id, const std::string& source_name,
                   std::string& out) {
  // Six column widths, the two free texts, and 8 for six bars and the newline, with one to spare.
  // Wider columns just let the string grow.
  out.reserve(out.size() + 23 + 8 + 8 + 8 + 30 + 10 + info.function.size() + info.message.size() +
              8);
  char millis[8];
  std::snprintf(millis, sizeof(millis), ".%.3u", msec);
  // The string may already hold earlier lines, so the time column is measured from here.
  size_t time_size = out.size();
  out += second_text;
  out += millis;
  if (out.size() - time_size < 23) out.append(23 - (out.size() - time_size), ' ');
  out += '|';
  AppendPadded(out, info.level_name, 8);
  out += '|';
  AppendPadded(out, process_id, 8);
  out += '|';
  AppendPadded(out, info.thread_id, 8);
  out += '|';
  AppendSourceColumn(source_name, info.line, out);
  out += '|';
  AppendPadded(out, info.function, 10);
  out += '|';
  out += info.message;
  out += '\n';
}

}  // namespace internal
}  // namespace base::log
