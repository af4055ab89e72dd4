#ifndef COMMON_LOG_LOGGING_H_
#define COMMON_LOG_LOGGING_H_

// The log statement. The level test comes first, so nothing streamed into a
// filtered statement is evaluated:
//
//   HB_LOG(3) << "open failed: " << path;
//   HB_LOG_ERROR << "open failed: " << path;
//
// Any thread may log at any time.

#include "common/log/function_name.h"
#include "common/log/log.h"
#include "common/log/log_writer.h"

#define HB_LOG_WITH_WRITER(writer, level)     \
  if (::base::log::GetLogLevel() < (level)) { \
  } else                                      \
    writer((level), __FILE__, __LINE__, HB_FUNCTION_NAME)

#define HB_LOG(level) HB_LOG_WITH_WRITER(::__logwriter, level)

#define HB_LOG_FAULT HB_LOG(::base::log::kLogFault)
#define HB_LOG_CPE HB_LOG(::base::log::kLogCpe)
#define HB_LOG_ERROR HB_LOG(::base::log::kLogError)
#define HB_LOG_WARNING HB_LOG(::base::log::kLogWarning)
#define HB_LOG_CP HB_LOG(::base::log::kLogCp)
#define HB_LOG_INFO HB_LOG(::base::log::kLogInfo)
#define HB_LOG_DEBUG HB_LOG(::base::log::kLogDebug)

#endif  // COMMON_LOG_LOGGING_H_
