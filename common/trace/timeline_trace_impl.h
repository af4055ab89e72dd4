#ifndef COMMON_TRACE_TIMELINE_TRACE_IMPL_H_
#define COMMON_TRACE_TIMELINE_TRACE_IMPL_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/include/support_weak_shared_from_this.h"
#include "common/pkv/pkv.h"
#include "common/trace/timeline_trace.h"
#include "common/trace/timeline_trace_record.h"

// One trace and the do-nothing session. Thread-compatible: the host calls a
// trace from one thread at a time.
namespace base::trace {

class TimelineTraceImpl : public TimelineTraceSession,
                          public support_weak_shared_from_this<TimelineTraceImpl> {
 public:
  using Node = TimelineTrace::TraceSessionNode;

  // trace_dir holds the store, whose base path is store_path. callback may
  // be null (a trace made before Init).
  TimelineTraceImpl(const std::string& trace_name, const std::string& trace_dir,
                    const std::string& store_path, const std::vector<std::string>& node_names,
                    std::shared_ptr<TimelineTrace::TraceCallback> callback);
  ~TimelineTraceImpl() override;

  void LogNode(const std::string& node_name, int err,
               std::map<std::string, std::string> extras) override;

  // The version policy of every trace store.
  static pkv::PKVVersionConfig StoreConfig();

 private:
  void ResetNodesFrom(size_t position);
  bool CompleteIfDone();
  void SaveTimelineTrace();
  TimelineTraceRecord MakeRecord() const;

  std::unique_ptr<pkv::PKV> store_;
  std::string trace_dir_;
  std::string store_path_;
  std::string trace_name_;
  std::vector<std::string> node_names_;
  std::map<std::string, int> node_index_;
  std::vector<Node> nodes_;
  std::shared_ptr<TimelineTrace::TraceCallback> callback_;
};

class EmptyTimelineTraceImpl : public TimelineTraceSession {
 public:
  void LogNode(const std::string&, int, std::map<std::string, std::string>) override {}
};

}  // namespace base::trace

#endif  // COMMON_TRACE_TIMELINE_TRACE_IMPL_H_
