#ifndef COMMON_TRACE_TIMELINE_TRACE_RECORD_H_
#define COMMON_TRACE_TIMELINE_TRACE_RECORD_H_

#include <string>
#include <vector>

#include "common/trace/timeline_trace.h"

// The byte record of an unfinished trace (before Base64):
//   u8 version (1), string trace name, i32 N, N x string node name,
//   N x node entry: u8 done, and when done is 1: string name, i32 status,
//   u32 low 32 bits of value, i32 M, M x (string key, string value).
// Strings are a u32 length and the bytes, integers little-endian. time and
// err are not kept. Plain functions, safe on any thread.
namespace base::trace {

struct TimelineTraceRecord {
  std::string trace_name;
  std::vector<std::string> node_names;
  std::vector<TimelineTrace::TraceSessionNode> nodes;  // one per node name
};

std::string EncodeTimelineTraceRecord(const TimelineTraceRecord& record);

// Another version gives an empty record. A record cut short, or whose counts
// exceed its bytes, gives what was read before its end; nodes are always as
// many as the names read.
TimelineTraceRecord DecodeTimelineTraceRecord(const std::string& bytes);

}  // namespace base::trace

#endif  // COMMON_TRACE_TIMELINE_TRACE_RECORD_H_
