// Decodes any bytes as a saved trace record. Reading must end at the
// record's end whatever its counts say, and what was read must survive an
// encode and decode unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/log/log.h"
#include "common/trace/timeline_trace_record.h"

namespace {

bool SameNodes(const base::trace::TimelineTraceRecord& a,
               const base::trace::TimelineTraceRecord& b) {
  if (a.nodes.size() != b.nodes.size()) return false;
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    const auto& x = a.nodes[i];
    const auto& y = b.nodes[i];
    if (x.done != y.done) return false;
    if (x.done &&
        (x.name != y.name || x.status != y.status || x.value != y.value || x.extras != y.extras)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::log::SetLogPrintf(false);  // keep the fuzzer's output readable
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  base::trace::TimelineTraceRecord record = base::trace::DecodeTimelineTraceRecord(bytes);
  if (record.nodes.size() != record.node_names.size()) std::abort();
  if (record.node_names.size() > size / 4) std::abort();  // each name costs 4 bytes at least
  base::trace::TimelineTraceRecord again =
      base::trace::DecodeTimelineTraceRecord(base::trace::EncodeTimelineTraceRecord(record));
  if (again.trace_name != record.trace_name || again.node_names != record.node_names ||
      !SameNodes(again, record)) {
    std::abort();
  }
  return 0;
}
