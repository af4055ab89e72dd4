#ifndef CORE_NET_POST_DELAY_H_
#define CORE_NET_POST_DELAY_H_

// Networking's time-outs and retry delays are unsigned milliseconds; a
// looper takes a signed delay and refuses one whose nanoseconds overflow,
// which would silently arm nothing. Every such delay goes through
// ToPostDelay, which saturates at a ceiling the looper accepts: a huge
// time-out means "very late", never "never armed".
//
// Internal to the library (not exported). Any thread.

#include <cstdint>

namespace base::net {

// About a century, in milliseconds.
inline constexpr uint64_t kMaxPostDelayMs = 100ULL * 365 * 24 * 3600 * 1000;

constexpr int64_t ToPostDelay(uint64_t delay_ms) {
  return static_cast<int64_t>(delay_ms < kMaxPostDelayMs ? delay_ms : kMaxPostDelayMs);
}

}  // namespace base::net

#endif  // CORE_NET_POST_DELAY_H_
