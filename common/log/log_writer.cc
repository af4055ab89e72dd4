#include "common/log/log_writer.h"

#include "common/log/log.h"

__logwriter::__logwriter(int level, const char* file, int line, const char* function)
    : file_(file != nullptr ? file : ""),
      function_(function != nullptr ? function : ""),
      level_(level),
      line_(line) {}

__logwriter::~__logwriter() {
  base::log::PrintLog(file_.c_str(), line_, function_.c_str(), level_, stream_.str(), "hbp");
}
