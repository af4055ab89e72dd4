#ifndef COMMON_TRACE_STACK_TRACE_WIN_H_
#define COMMON_TRACE_STACK_TRACE_WIN_H_

#include <cstdint>
#include <string>

#include "common/include/base_export.h"

// Appends a readable dump of one thread's call stack to a text file:
//
//   Thread:<name> 2026-12-26 11:50:00 Stack Frames:>>>>>>>>>>>>>>>>>>
//   0 <symbol or (No symbol)> [0x<address>+<displacement>] (<file>:<line>)
//   ...
//
//   ====================================Print Thread Stack total cost <n> ms.
//
// Any thread may call it; it blocks the caller for the whole dump, and dumps
// from several threads run one after another. Only threads of the calling
// process can be dumped (the caller's own included); for a thread of another
// process nothing is written.
namespace platform::debughelp {
class DebugSession;
}

namespace base::trace {

// file_path is UTF-8; the file is created when absent, then appended to.
HB_EXPORT void TraceThreadStack(uint32_t process_id, uint32_t thread_id,
                                const std::string& file_path, const std::string& thread_name);

// The frame lines followed by "\n"; empty when the thread could not be
// stopped or its context could not be read. Needs an open session.
std::string InnerTraceThreadStack(platform::debughelp::DebugSession& session, uint32_t process_id,
                                  uint32_t thread_id);

}  // namespace base::trace

#endif  // COMMON_TRACE_STACK_TRACE_WIN_H_
