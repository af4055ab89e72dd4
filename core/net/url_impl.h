#ifndef CORE_NET_URL_IMPL_H_
#define CORE_NET_URL_IMPL_H_

#include <string>

#include "core/net/url.h"

namespace base::net {

// Splits the text with http_parser's URL parser (not in CONNECT mode); the
// scheme is decided on the text itself.
class UrlImpl : public URL {
 public:
  explicit UrlImpl(const std::string& text);

  const std::string& Scheme() const override { return scheme_; }
  int IsSecure() const override { return secure_; }
  const std::string& Host() const override { return host_; }
  int Port() const override { return port_; }
  const std::string& Path() const override { return path_; }
  const std::string& PathAndQuery() const override { return path_and_query_; }
  const std::string& Query() const override { return query_; }
  const std::string& ToString() const override { return text_; }

 private:
  void ParseUri();

  int port_ = 0;
  int secure_ = -1;
  std::string scheme_;
  std::string host_;
  std::string path_;
  std::string path_and_query_;
  std::string query_;
  std::string text_;
};

}  // namespace base::net

#endif  // CORE_NET_URL_IMPL_H_
