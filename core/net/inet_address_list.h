#ifndef CORE_NET_INET_ADDRESS_LIST_H_
#define CORE_NET_INET_ADDRESS_LIST_H_

// One host's addresses in the address cache, in insertion order.
//
// Its changes ask for log lines, which the cache writes only once it has
// released its spin flag (a host's log pre-interceptor may call back into
// the cache): Add and Remove append them to `lines`, WriteLines writes them.
//
// Thread safety: none of its own; the cache serialises every use.

#include <list>
#include <string>
#include <vector>

#include "core/net/inet_address.h"

namespace base::net {

struct AddressLogLine {
  int level;
  std::string text;
};
using AddressLogLines = std::vector<AddressLogLine>;

class InetAddressList {
 public:
  explicit InetAddressList(std::string host = std::string());
  InetAddressList(const InetAddressList&) = default;
  InetAddressList& operator=(const InetAddressList&) = default;
  virtual ~InetAddressList();

  // An empty ip is refused (level 3). An ip already listed takes the new
  // ttl and update_time and keeps its place and its expirable flag;
  // otherwise the address goes to the end (level 6).
  void Add(const InetAddress& address, AddressLogLines* lines);
  // Only the ip counts. An empty ip is refused (level 3); an absent one
  // changes nothing and asks for no line; a listed one leaves (level 6).
  void Remove(const InetAddress& address, AddressLogLines* lines);

  static void WriteLines(const AddressLogLines& lines);

  std::list<InetAddress> addresses_;
  std::string host_;  // for the log lines

 private:
  void Note(int level, const std::string& text, AddressLogLines* lines) const;
};

}  // namespace base::net

#endif  // CORE_NET_INET_ADDRESS_LIST_H_
