// Any bytes as a URL: splitting never crashes and the parts stay inside the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/utils/url_util.h"
#include "core/net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool suffixes_set = util::url::SetAllowedHostSuffixes({".meet.example"});
  (void)suffixes_set;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<base::net::URL> url = base::net::URL::From(text);
  if (url->Host().size() > text.size() || url->Query().size() > text.size()) __builtin_trap();
  if (url->IsSecure() >= 0 && url->PathAndQuery().empty()) __builtin_trap();
  util::url::IsLegalUrl(text);
  return 0;
}
