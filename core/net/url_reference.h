#ifndef CORE_NET_URL_REFERENCE_H_
#define CORE_NET_URL_REFERENCE_H_

// URL texts the HTTP client derives from a URL: a reference resolved
// against it (RFC 3986 section 5, as a Location header needs), its origin,
// and a form for log lines. Any thread; no state.

#include <string>

#include "core/net/url.h"

namespace base::net {

// "//host/p", "/p", "p", "?q", "#f" and absolute references, dot segments
// removed. An absolute reference is returned as given.
std::string ResolveUrlReference(const URL& base, const std::string& reference);
// "https://host:443": what a connection may be reused for.
std::string UrlOrigin(const URL& url);
// Scheme, host, port and path: no user information, query or fragment.
std::string UrlForLog(const URL& url);

}  // namespace base::net

#endif  // CORE_NET_URL_REFERENCE_H_
