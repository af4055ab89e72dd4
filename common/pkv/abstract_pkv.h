#ifndef COMMON_PKV_ABSTRACT_PKV_H_
#define COMMON_PKV_ABSTRACT_PKV_H_

#include <string>

#include "common/pkv/pkv.h"
#include "common/pkv/pkv_fatal_error.h"

namespace base::pkv {

// Base of every store object: keeps the path and hands its own reports to
// the host's listener with itself as the store.
class AbstractPKV : public PKV, public FatalErrorListener, public FatalErrorReporter {
 public:
  explicit AbstractPKV(const std::string& path) : path_(path) {}
  ~AbstractPKV() override = default;

  const std::string& GetPath() override { return path_; }
  void OnFatalError(const FatalErrorInfo& info) override;
  void ReportFatalError(const FatalErrorInfo& info) override { OnFatalError(info); }

 private:
  std::string path_;
};

}  // namespace base::pkv

#endif  // COMMON_PKV_ABSTRACT_PKV_H_
