#include "common/utils/url_util.h"

#include <memory>
#include <mutex>

#include "core/net/url.h"

namespace util::url {
namespace {

struct AllowList {
  std::mutex mutex;
  std::vector<std::string> suffixes;
};

AllowList& TheAllowList() {
  static AllowList* list = new AllowList();
  return *list;
}

bool IsValidSuffix(const std::string& suffix) { return suffix.size() >= 2 && suffix[0] == '.'; }

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string MakeQueryParam(const std::string& key, const std::string& value, int mode) {
  if (key.empty() || value.empty()) return {};
  if (mode == -1) return "&" + key + "=" + value;
  if (mode == 1) return key + "=" + value + "&";
  return key + "=" + value;
}

std::string AppendQueryParams(const std::string& url, const std::string& params) {
  if (url.empty() || params.empty()) return {};
  if (url.find('?') == std::string::npos) return "?" + params;
  if (url.back() == '?' || url.back() == '&') return params;
  return "&" + params;
}

std::string AppendQueryParams(const std::string& url, const std::string& key,
                              const std::string& value) {
  return AppendQueryParams(url, MakeQueryParam(key, value, 0));
}

bool SetAllowedHostSuffixes(const std::vector<std::string>& suffixes) {
  for (const std::string& suffix : suffixes) {
    if (!IsValidSuffix(suffix)) return false;
  }
  AllowList& list = TheAllowList();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.suffixes = suffixes;
  return true;
}

bool IsLegalUrl(const std::string& url) {
  if (url.empty()) return false;
  std::unique_ptr<base::net::URL> parsed = base::net::URL::From(url);
  // The parser decides on a prefix ("httpx://" would pass it): the scheme
  // must be exactly http or https.
  if (parsed->IsSecure() < 0) return false;
  const std::string& scheme = parsed->Scheme();
  if (scheme != "http" && scheme != "https") return false;
  const std::string& host = parsed->Host();
  AllowList& list = TheAllowList();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (const std::string& suffix : list.suffixes) {
    if (host.size() > suffix.size() && EndsWith(host, suffix)) return true;
  }
  return false;
}

}  // namespace util::url
