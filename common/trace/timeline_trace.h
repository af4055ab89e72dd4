#ifndef COMMON_TRACE_TIMELINE_TRACE_H_
#define COMMON_TRACE_TIMELINE_TRACE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/include/base_export.h"

// Timeline traces follow one multi-step operation of the host through a fixed
// list of named nodes and report it once through a callback: when its last
// node is logged, or as soon as a node carries an error. An unfinished trace
// is saved after every node in a small store under the manager's directory,
// so a trace cut short by a crash is reported by the next process's Init.
//
//   auto* traces = base::trace::TimelineTrace::GetInstance();
//   traces->Init(dir, [](const std::string& name, const auto& summary,
//                        const auto& nodes) { ... });
//   auto login = traces->CreateTimelineTrace("login", {"dns", "connect", "auth"});
//   login->LogNode("dns", 0, {{"host", host}});
//
// Thread-compatible: nothing here locks; the host calls the manager and its
// traces from one thread at a time. The callback runs on the calling thread,
// inside Init or LogNode.
namespace base::trace {

class TimelineTraceSession;

class HB_EXPORT TimelineTrace {
 public:
  struct TraceSessionNode {
    std::map<std::string, std::string> extras;
    std::string name;
    bool done = false;
    uint64_t time = 0;   // system milliseconds when logged
    uint64_t value = 0;  // 0 once a node after the first is logged
    int32_t err = 0;
    int32_t status = 0;  // 0 not logged, 1 logged with err 0, 2 with an error
  };

  // (trace name, summary node, all nodes of the trace).
  using TraceCallback =
      std::function<void(const std::string& trace_name, const TraceSessionNode& summary,
                         const std::vector<TraceSessionNode>& nodes)>;

  TimelineTrace() = default;
  TimelineTrace(const TimelineTrace&) = default;
  TimelineTrace(TimelineTrace&&) = default;
  TimelineTrace& operator=(const TimelineTrace&) = default;
  TimelineTrace& operator=(TimelineTrace&&) = default;

  // The process-wide manager, made on the first call and never destroyed.
  // Any thread may call it.
  static TimelineTrace* GetInstance();

  // Only the first call counts: it creates the directory, keeps the callback
  // and reports and removes the traces a previous process left. Always true.
  virtual bool Init(const std::string& directory, TraceCallback callback) = 0;
  // Empty (and a level-1 line) when the name is taken or cannot be a
  // directory name: empty, ".", "..", ending in '.', or holding '/', '\\' or
  // NUL.
  virtual std::shared_ptr<TimelineTraceSession> CreateTimelineTrace(
      const std::string& trace_name, const std::vector<std::string>& node_names) = 0;
  // Forgets the trace; its saved record stays for the next process's Init.
  virtual void RemoveTimelineTrace(const std::string& trace_name) = 0;
  // The registered trace, or a shared session whose LogNode does nothing.
  virtual std::shared_ptr<TimelineTraceSession> GetTimelineTrace(const std::string& trace_name) = 0;

 protected:
  ~TimelineTrace() = default;
};

class HB_EXPORT TimelineTraceSession {
 public:
  TimelineTraceSession() = default;
  virtual void LogNode(const std::string& node_name, int err,
                       std::map<std::string, std::string> extras) = 0;
  virtual ~TimelineTraceSession() = default;
};

}  // namespace base::trace

#endif  // COMMON_TRACE_TIMELINE_TRACE_H_
