#include "common/log/log_writer.h"

#include <utility>

#include "common/log/logger.h"

__logwriter::__logwriter(int level, const char* file, int line, const char* function)
    : file_(file != nullptr ? file : ""),
      function_(function != nullptr ? function : ""),
      level_(level),
      line_(line) {}

// Same as base::log::PrintLog(file, line, function, level, text, "hbp"), but
// the writer's texts are moved into the entry rather than copied.
__logwriter::~__logwriter() {
  base::log::internal::PrintLogEntry(level_, std::move(file_), line_, std::move(function_),
                                     std::move(stream_).str());
}
