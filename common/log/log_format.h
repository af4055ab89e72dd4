#ifndef COMMON_LOG_LOG_FORMAT_H_
#define COMMON_LOG_LOG_FORMAT_H_

#include <ctime>
#include <string>

#include "common/log/log.h"

// Internal text helpers of the logger's worker. A line and the hour file it
// goes to are both derived from one reading of the wall clock.
namespace base::log::internal {

// "%.4d/%.2d/%.2d %.2d:%.2d:%.2d.%.3u" at UTC+8 of the reading.
std::string GenerateLogTime(const timespec& wall);
// prefix + "_" + FormatLogFileName(UTC+8 calendar of the reading) + ".log"
std::string HourFileName(const std::string& prefix, const timespec& wall);
// Hours since the epoch at UTC+8: equal values share an hour file.
inline long long BeijingHourIndex(const timespec& wall) {
  return (static_cast<long long>(wall.tv_sec) + 28800) / 3600;
}

// Formats the line of an entry as the hour file receives it:
// "%-23s|%-8s|%-8s|%-8s|%-30s|%-10s|%s\n" of time, level name, process id,
// thread id, source column, function and message. No column is cut.
// `second_text` is GenerateLogTime without its ".mmm"; `source_name` is
// SourceFileName(info.file).
void AppendLogLine(const LogInfo& info, const std::string& second_text, unsigned msec,
                   const std::string& process_id, const std::string& source_name, std::string& out);

// The file part of a source path as the source column shows it.
std::string SourceFileName(const std::string& path);
// The source column: exactly 30 characters.
void AppendSourceColumn(const std::string& file_name, int line, std::string& out);

}  // namespace base::log::internal

#endif  // COMMON_LOG_LOG_FORMAT_H_
