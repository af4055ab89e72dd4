#ifndef COMMON_PKV_PKV_FATAL_ERROR_H_
#define COMMON_PKV_PKV_FATAL_ERROR_H_

#include "common/log/function_name.h"
#include "common/log/log_writer.h"
#include "common/pkv/pkv.h"

// Integrity failures of a store: each is a level-1 log entry and, at the same
// moment, a FatalErrorInfo handed to the reporter of the object that found
// it. Reports run on the thread of the store operation that raised them.
namespace base::pkv {

class FatalErrorListener {
 public:
  virtual ~FatalErrorListener() = default;
  virtual void OnFatalError(const FatalErrorInfo& info) = 0;
};

class FatalErrorReporter {
 public:
  FatalErrorReporter() = default;
  virtual ~FatalErrorReporter() = default;
  FatalErrorReporter(const FatalErrorReporter&) = delete;
  FatalErrorReporter& operator=(const FatalErrorReporter&) = delete;

  // Forwards to the listener, when one is set.
  virtual void ReportFatalError(const FatalErrorInfo& info);
  void SetListener(FatalErrorListener* listener) { listener_ = listener; }

 private:
  FatalErrorListener* listener_ = nullptr;
};

// The process-wide host listener (null when none).
PKVFatalErrorListener* GetPKVFatalErrorListener();

// A level-1 writer that also reports its text to `reporter` (may be null)
// before the entry goes to the logger.
class __pkv_logwriter : public ::__logwriter {
 public:
  __pkv_logwriter(FatalErrorReporter* reporter, const char* file, int line, const char* function);
  ~__pkv_logwriter() override;

 private:
  FatalErrorReporter* reporter_;
};

}  // namespace base::pkv

// The fatal statement. Unlike HB_LOG it never tests the level first: the
// report is always made; the entry then passes the logger's filter as any
// level-1 entry.
#define HB_PKV_FATAL(reporter) \
  ::base::pkv::__pkv_logwriter((reporter), __FILE__, __LINE__, HB_FUNCTION_NAME)

#endif  // COMMON_PKV_PKV_FATAL_ERROR_H_
