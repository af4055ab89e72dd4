#include "core/net/url_reference.h"

#include <cctype>
#include <vector>

namespace base::net {
namespace {

bool HasScheme(const std::string& text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return false;
}

std::string Authority(const URL& url) {
  std::string host =
      url.Host().find(':') != std::string::npos ? "[" + url.Host() + "]" : url.Host();
  int default_port = url.IsSecure() == 1 ? 443 : 80;
  return url.Port() == default_port ? host : host + ":" + std::to_string(url.Port());
}

// RFC 3986 5.2.4.
std::string RemoveDotSegments(const std::string& path) {
  std::vector<std::string> out;
  size_t at = 0;
  bool absolute = !path.empty() && path[0] == '/';
  if (absolute) at = 1;
  bool trailing_slash = false;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(at, end - at);
    trailing_slash = false;
    if (segment == ".") {
      trailing_slash = true;
    } else if (segment == "..") {
      if (!out.empty()) out.pop_back();
      trailing_slash = true;
    } else {
      out.push_back(segment);
    }
    at = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += "/";
    result += out[i];
  }
  if (trailing_slash && (result.empty() || result.back() != '/')) result += "/";
  return result;
}

}  // namespace

std::string UrlOrigin(const URL& url) {
  std::string host =
      url.Host().find(':') != std::string::npos ? "[" + url.Host() + "]" : url.Host();
  return (url.IsSecure() == 1 ? "https://" : "http://") + host + ":" + std::to_string(url.Port());
}

std::string UrlForLog(const URL& url) {
  return (url.IsSecure() == 1 ? "https://" : "http://") + Authority(url) + url.Path();
}

std::string ResolveUrlReference(const URL& base, const std::string& reference) {
  if (HasScheme(reference)) return reference;
  const std::string scheme = base.IsSecure() == 1 ? "https:" : "http:";
  if (reference.rfind("//", 0) == 0) return scheme + reference;
  const std::string prefix = scheme + "//" + Authority(base);
  std::string base_path = base.Path().empty() ? "/" : base.Path();
  size_t rest_at = reference.find_first_of("?#");
  std::string ref_path = reference.substr(0, rest_at);
  std::string rest = rest_at == std::string::npos ? "" : reference.substr(rest_at);
  if (ref_path.empty()) {
    if (!rest.empty() && rest[0] == '#') {
      std::string query = base.Query().empty() ? "" : "?" + base.Query();
      return prefix + base_path + query + rest;
    }
    return prefix + base_path + rest;
  }
  if (ref_path[0] == '/') return prefix + RemoveDotSegments(ref_path) + rest;
  std::string merged = base_path.substr(0, base_path.rfind('/') + 1) + ref_path;
  return prefix + RemoveDotSegments(merged) + rest;
}

}  // namespace base::net
