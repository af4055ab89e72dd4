#ifndef CORE_NET_HTTP_DOWNLOADER_INTERNAL_H_
#define CORE_NET_HTTP_DOWNLOADER_INTERNAL_H_

// The downloader's request time-outs, internal to the library (tests reach
// them through the static archive). The defaults are what ships, the HTTP
// request's own; each request reads them when it is built. Any thread.

#include <cstdint>

namespace base::net::internal {

struct DownloaderSettings {
  uint64_t connect_timeout_ms = 30000;   // up to the request's write
  uint64_t response_timeout_ms = 10000;  // to the first bytes, and between reads
};

// False, and the settings stay, unless both time-outs are positive.
bool SetDownloaderSettings(const DownloaderSettings& settings);
DownloaderSettings GetDownloaderSettings();
void ResetDownloaderSettings();

}  // namespace base::net::internal

#endif  // CORE_NET_HTTP_DOWNLOADER_INTERNAL_H_
