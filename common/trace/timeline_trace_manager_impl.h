#ifndef COMMON_TRACE_TIMELINE_TRACE_MANAGER_IMPL_H_
#define COMMON_TRACE_TIMELINE_TRACE_MANAGER_IMPL_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/include/support_weak_shared_from_this.h"
#include "common/trace/timeline_trace.h"
#include "common/trace/timeline_trace_impl.h"

// The process-wide manager behind TimelineTrace::GetInstance.
// Thread-compatible: the host serialises its calls.
namespace base::trace {

// A trace name becomes a directory that is later removed with everything in
// it, so only a plain single component passes: not empty, ".", ".." or
// ending in '.', and without '/', '\\' or NUL.
bool IsSafeTraceName(const std::string& name);

class TimelineTraceManagerImpl : public TimelineTrace,
                                 public support_weak_shared_from_this<TimelineTraceManagerImpl> {
 public:
  TimelineTraceManagerImpl();

  bool Init(const std::string& directory, TraceCallback callback) override;
  std::shared_ptr<TimelineTraceSession> CreateTimelineTrace(
      const std::string& trace_name, const std::vector<std::string>& node_names) override;
  void RemoveTimelineTrace(const std::string& trace_name) override;
  std::shared_ptr<TimelineTraceSession> GetTimelineTrace(const std::string& trace_name) override;
  virtual ~TimelineTraceManagerImpl();

 private:
  void ReportLeftover(const std::string& entry_path);

  std::string directory_;
  std::shared_ptr<TraceCallback> callback_;
  std::map<std::string, std::shared_ptr<TimelineTraceImpl>> traces_;
  bool initialized_ = false;
};

}  // namespace base::trace

#endif  // COMMON_TRACE_TIMELINE_TRACE_MANAGER_IMPL_H_
