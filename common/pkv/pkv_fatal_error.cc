#include "common/pkv/pkv_fatal_error.h"

namespace base::pkv {

namespace {
PKVFatalErrorListener* s_fatal_error_listener = nullptr;
}  // namespace

void FatalErrorReporter::ReportFatalError(const FatalErrorInfo& info) {
  if (listener_ != nullptr) listener_->OnFatalError(info);
}

PKVFatalErrorListener* GetPKVFatalErrorListener() { return s_fatal_error_listener; }

void PKV::SetPKVFatalErrorListener(PKVFatalErrorListener* listener) {
  s_fatal_error_listener = listener;
}

__pkv_logwriter::__pkv_logwriter(FatalErrorReporter* reporter, const char* file, int line,
                                 const char* function)
    : ::__logwriter(1, file, line, function), reporter_(reporter) {}

__pkv_logwriter::~__pkv_logwriter() {
  if (reporter_ == nullptr) return;
  FatalErrorInfo info;
  info.file = file_;
  info.function = function_;
  info.line = line_;
  info.message = stream_.str();
  reporter_->ReportFatalError(info);
}

}  // namespace base::pkv
