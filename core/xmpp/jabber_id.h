#ifndef CORE_XMPP_JABBER_ID_H_
#define CORE_XMPP_JABBER_ID_H_

// A Jabber identifier: local part "@" domain "/" resource. Parsing splits at
// the first "/" and then at the first "@" of what precedes it, and keeps the
// given text as the full form; nothing is normalised or validated.
//
//   JabberId id("alice@example.org/desk");
//   id.Name();      // "alice"
//   id.Server();    // "example.org"
//   id.Resource();  // "desk"
//
// Thread safety: thread-compatible value type.

#include <string>

#include "common/include/base_export.h"

namespace base::xmpp {

class HB_EXPORT JabberId {
 public:
  explicit JabberId(const std::string& jid);
  JabberId(const std::string& name, const std::string& server, const std::string& resource);
  JabberId(const JabberId& other);
  JabberId& operator=(const JabberId& other);
  virtual ~JabberId();

  const std::string& Name() const { return name_; }
  const std::string& Server() const { return server_; }
  const std::string& Resource() const { return resource_; }
  const std::string& Full() const { return full_; }

  // Each recomposes the full form from the three parts.
  void SetName(const std::string& name);
  void SetServer(const std::string& server);
  void SetResource(const std::string& resource);

 private:
  void Init(const JabberId& other);
  void Init(const std::string& jid);
  void Sync();

  std::string name_;
  std::string server_;
  std::string resource_;
  std::string bare_;
  std::string full_;
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_JABBER_ID_H_
