#ifndef CORE_NET_ESCAPE_FOR_LOG_H_
#define CORE_NET_ESCAPE_FOR_LOG_H_

// Internal: bytes that came from a peer (a proxy's answer, a certificate's
// name) made safe for the one-line log format. Not exported. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base::net {

// Printable ASCII (0x20 to 0x7e) stays as it is; every other byte becomes
// "\x" and two lower-case hexadecimal digits.
std::string EscapeForLog(std::string_view bytes);
std::string EscapeForLog(uint8_t byte);

}  // namespace base::net

#endif  // CORE_NET_ESCAPE_FOR_LOG_H_
