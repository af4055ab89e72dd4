#ifndef PLATFORM_DEBUG_OUTPUT_H_
#define PLATFORM_DEBUG_OUTPUT_H_

#include <functional>
#include <string>

#include "common/include/base_export.h"

// Stands in for the debugger's output channel, which Linux does not have:
// text sent here goes to the sink the host or a test installed, and nowhere
// when there is none. Any thread may call either function; the sink is
// called on the sending thread, one text at a time.
namespace platform {

using DebugOutputSink = std::function<void(const std::string& text)>;

// Replaces the sink; an empty function removes it.
HB_EXPORT void SetDebugOutputSink(DebugOutputSink sink);
HB_EXPORT void OutputDebugText(const std::string& text);
// Lets a sender skip building a text nobody reads.
HB_EXPORT bool HasDebugOutputSink();

}  // namespace platform

#endif  // PLATFORM_DEBUG_OUTPUT_H_
