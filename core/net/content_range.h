#ifndef CORE_NET_CONTENT_RANGE_H_
#define CORE_NET_CONTENT_RANGE_H_

// Internal: the first byte that a 206 answer's Content-Range says it holds,
// read from text the server sent. Not exported. Any thread; no state.

#include <cstdint>
#include <optional>
#include <string_view>

namespace base::net {

// The first of "bytes first-last/length"; nullopt for any other text (another
// unit, "*", no digits, no '-', more than 19 digits).
std::optional<uint64_t> ContentRangeStart(std::string_view content_range);

}  // namespace base::net

#endif  // CORE_NET_CONTENT_RANGE_H_
