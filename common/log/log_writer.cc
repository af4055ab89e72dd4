#include "common/log/log_writer.h"

#include "common/log/logger.h"

__logwriter::__logwriter(int level, const char* file, int line, const char* function)
    : file_(file != nullptr ? file : ""),
      function_(function != nullptr ? function : ""),
      level_(level),
      line_(line) {}

// Same as base::log::PrintLog(file, line, function, level, text, "hbp"),
// without building the text and the tag as strings first.
__logwriter::~__logwriter() {
  base::log::internal::PrintLogEntry(level_, file_, line_, function_, stream_.view());
}
