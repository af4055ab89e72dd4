#ifndef COMMON_UTILS_URL_UTIL_H_
#define COMMON_UTILS_URL_UTIL_H_

#include <string>
#include <vector>

#include "common/include/base_export.h"

// Query-parameter text and the allow-list test of the deployment's own
// service addresses. Nothing here percent-encodes: encode keys and values
// first. Every function may be called from any thread.
namespace util::url {

// mode -1: "&k=v"; mode 1: "k=v&"; otherwise "k=v". Empty when key or value
// is empty.
HB_EXPORT std::string MakeQueryParam(const std::string& key, const std::string& value, int mode);
// The text to append to url ("?", "&" or nothing, then params); empty when
// either is empty. url itself is not part of the result.
HB_EXPORT std::string AppendQueryParams(const std::string& url, const std::string& params);
HB_EXPORT std::string AppendQueryParams(const std::string& url, const std::string& key,
                                        const std::string& value);

// The deployment's allowed host suffixes, each "." followed by a domain
// name, compared byte for byte. A list with any other entry is refused
// (false, the old list kept). With none set every address is illegal.
HB_EXPORT bool SetAllowedHostSuffixes(const std::vector<std::string>& suffixes);
// True for an http or https address (scheme exactly one of the two) whose
// host is strictly longer than an allowed suffix and ends with it.
HB_EXPORT bool IsLegalUrl(const std::string& url);

}  // namespace util::url

#endif  // COMMON_UTILS_URL_UTIL_H_
