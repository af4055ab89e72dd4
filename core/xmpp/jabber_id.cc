/*
 * Splits an address into name, server and resource and keeps the joined bare and full forms beside
 * them. Each setter changes one part and rebuilds both joined strings through Sync.
 */
#include "core/xmpp/jabber_id.h"

namespace base::xmpp {

JabberId::JabberId(const std::string& jid) { Init(jid); }

JabberId::JabberId(const std::string& name, const std::string& server, const std::string& resource)
    : name_(name), server_(server), resource_(resource) {
  Sync();
}

JabberId::JabberId(const JabberId& other) { Init(other); }

JabberId& JabberId::operator=(const JabberId& other) {
  if (this != &other) Init(other);
  return *this;
}

JabberId::~JabberId() = default;

void JabberId::SetName(const std::string& name) {
  name_ = name;
  Sync();
}

void JabberId::SetServer(const std::string& server) {
  server_ = server;
  Sync();
}

void JabberId::SetResource(const std::string& resource) {
  resource_ = resource;
  Sync();
}

void JabberId::Init(const JabberId& other) {
  name_ = other.name_;
  server_ = other.server_;
  resource_ = other.resource_;
  bare_ = other.bare_;
  full_ = other.full_;
}

void JabberId::Init(const std::string& jid) {
  // Only the first slash separates, so "a@b/c/d@e" gives name a, server b and resource c/d@e.
  size_t slash = jid.find('/');
  if (slash == std::string::npos) {
    bare_ = jid;
    resource_.clear();
  } else {
    bare_ = jid.substr(0, slash);
    resource_ = jid.substr(slash + 1);
  }
  size_t at = bare_.find('@');
  if (at == std::string::npos) {
    name_.clear();
    server_ = bare_;
  } else {
    name_ = bare_.substr(0, at);
    server_ = bare_.substr(at + 1);
  }
  // Kept as given: "b/" retains its slash here until a setter calls Sync, which writes no
  // separator for an empty part.
  full_ = jid;
}

void JabberId::Sync() {
  bare_.clear();
  if (!name_.empty()) bare_.append(name_).append("@");
  bare_.append(server_);
  full_ = bare_;
  if (!resource_.empty()) full_.append("/").append(resource_);
}

}  // namespace base::xmpp
