#ifndef CORE_NET_HTTP_TEXT_H_
#define CORE_NET_HTTP_TEXT_H_

// Character rules of HTTP/1.1 messages (RFC 7230) shared by the request
// writer and the client. Any thread; no state.

#include <string>
#include <string_view>

namespace base::net {

// One or more tchar: letters, digits and !#$%&'*+-.^_`|~.
bool IsHttpToken(std::string_view text);
// True when the text holds CR, LF or NUL, any of which would end a line early.
bool HasLineBreakOrNul(std::string_view text);
// Equality with ASCII letters compared without regard to case.
bool EqualsIgnoreAsciiCase(std::string_view lhs, std::string_view rhs);

}  // namespace base::net

#endif  // CORE_NET_HTTP_TEXT_H_
