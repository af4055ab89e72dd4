#include "common/log/log_staging.h"

namespace base::log {

// No memory-mapped staging file yet: every line is collected in memory.
std::unique_ptr<LogStagingBuffer> OpenLogStagingBuffer(const std::string& /*dir*/,
                                                       const std::string& /*prefix*/,
                                                       const std::string& /*hour_path*/) {
  return nullptr;
}

}  // namespace base::log
