#include "core/net/url_impl.h"

#include <http_parser.h>

#include "common/log/logging.h"

namespace base::net {
namespace {

bool HasField(const http_parser_url& url, http_parser_url_fields field) {
  return (url.field_set & (1 << field)) != 0;
}

std::string Field(const std::string& text, const http_parser_url& url,
                  http_parser_url_fields field) {
  return text.substr(url.field_data[field].off, url.field_data[field].len);
}

}  // namespace

std::unique_ptr<URL> URL::From(const std::string& text) { return std::make_unique<UrlImpl>(text); }

UrlImpl::UrlImpl(const std::string& text) : text_(text) { ParseUri(); }

void UrlImpl::ParseUri() {
  http_parser_url url;
  http_parser_url_init(&url);
  if (http_parser_parse_url(text_.data(), text_.size(), 0, &url) != 0) return;
  port_ = url.port;
  if (HasField(url, UF_SCHEMA)) scheme_ = Field(text_, url, UF_SCHEMA);
  if (text_.rfind("https", 0) == 0) {
    secure_ = 1;
    if (port_ == 0) port_ = 443;
  } else if (text_.rfind("http", 0) == 0) {
    secure_ = 0;
    if (port_ == 0) port_ = 80;
  } else {
    HB_LOG_FAULT << "sheme not support!";
    return;
  }
  if (HasField(url, UF_HOST)) host_ = Field(text_, url, UF_HOST);
  if (HasField(url, UF_PATH)) {
    path_ = Field(text_, url, UF_PATH);
    path_and_query_ = text_.substr(url.field_data[UF_PATH].off);
  } else {
    path_and_query_.assign(1, '/');  // gcc 12 misreads the literal form (-Wrestrict)
  }
  if (HasField(url, UF_QUERY)) query_ = Field(text_, url, UF_QUERY);
}

}  // namespace base::net
