#ifndef CORE_NET_HTTP_CONNECTION_POOL_H_
#define CORE_NET_HTTP_CONNECTION_POOL_H_

// The process-wide store of idle keep-alive connections of the HTTP
// clients. A client that is done with a connection whose last exchange
// ended clean hands it over (Save); a client that needs one asks first
// (PickOrCreate) and gets a stored connection that is still up, or a new
// one to connect.
//
//   bool needs_connect = false;
//   auto connection = base::net::HttpConnectionPool::SharedInstance()->PickOrCreate(
//       url.get(), &delegate, nullptr, needs_connect);
//   if (needs_connect) connection->Connect();
//
// An entry's key is its looper's name, the scheme, the host and the port
// ("io|https://[::1]:8443"); a stored connection goes only to a client on
// the very looper object that stored it. At most 32 entries; idle ones go
// after the cleanup interval (default 120000 ms, at least 20000), all of
// them on a change of network connectivity, and a stored connection that
// the server closes or that receives a byte leaves at once. While stored,
// the pool is the connection's delegate. Every connection the pool drops
// is released on its own looper.
//
// Thread safety: every operation may be called from any thread;
// PickOrCreate on the looper of the client that asks (its connection
// belongs to that looper).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/include/base_export.h"
#include "common/include/mutex.h"
#include "common/include/spin_flag.h"
#include "core/net/connection.h"
#include "core/net/connection_delegate.h"
#include "core/net/dns_resolver.h"
#include "core/net/url.h"
#include "core/threading/looper.h"

namespace base::net {

class PoolRecycler;

struct HB_EXPORT PoolConnectionKey {
  // `scheme` is "http" or "https".
  PoolConnectionKey(std::string scheme, std::string host, int port,
                    std::shared_ptr<base::threading::Looper> looper);
  PoolConnectionKey(const PoolConnectionKey& other);
  PoolConnectionKey(PoolConnectionKey&& other) noexcept;
  PoolConnectionKey& operator=(const PoolConnectionKey& other);
  PoolConnectionKey& operator=(PoolConnectionKey&& other) noexcept;
  ~PoolConnectionKey();

  std::string host;
  int port = 0;
  std::string scheme;
  uint64_t save_time = 0;  // ms of the tick clock when stored; 0 until Save
  std::shared_ptr<base::threading::Looper> looper;
  // looper name + "|" + scheme + "://" + host (IPv6 in brackets) + ":" + port
  std::string key;
};

class HB_EXPORT HttpConnectionPool : public ConnectionDelegate {
 public:
  // Made on the first call, never destroyed.
  static HttpConnectionPool* SharedInstance();

  // A connection for the URL, on the calling thread's looper, with
  // `delegate` as its delegate. With a resolver, always a new one.
  std::shared_ptr<Connection> PickOrCreate(const URL* url, ConnectionDelegate* delegate,
                                           std::shared_ptr<DnsResolver> resolver,
                                           bool& needs_connect);
  // Whether the pool kept the connection; when not, it only drops its
  // reference (the connection is not disconnected by the pool).
  bool Save(PoolConnectionKey key, std::shared_ptr<Connection> connection);
  void Release(Connection* connection);
  void ReleaseAll();
  void CheckExpired();
  void Switch(bool open);
  // Below 20000 ms gives 120000.
  void SetCleanupInterval(int64_t interval_ms);

  // Stored connections' events.
  void OnConnected(Connection* connection) override;
  void OnDataSent(Connection* connection, unsigned long long size) override;
  void OnTlsHandshakeDone(Connection* connection) override;
  void OnDataReceived(Connection* connection, unsigned char* data, unsigned long long len) override;
  void OnDisconnected(Connection* connection, ConnectionErrCode code) override;

  // For tests.
  size_t size();
  int64_t cleanup_interval() const;
  bool check_armed() const;

 protected:
  std::shared_ptr<Connection> CreateConnection(const URL* url,
                                               std::shared_ptr<base::threading::Looper> looper,
                                               ConnectionDelegate* delegate,
                                               std::shared_ptr<DnsResolver> resolver);

 private:
  struct Entry {
    PoolConnectionKey key;
    std::shared_ptr<Connection> connection;
  };

  HttpConnectionPool();
  void Listen();
  std::vector<Entry> TakeWhere(const std::function<bool(const Entry&)>& match);
  // Hands a dropped connection to its own looper, which clears its delegate
  // and drops the reference there.
  static void ReleaseOnItsLooper(Entry entry);

  base::SpinFlag lock_;
  std::map<std::string, Entry> entries_ HB_GUARDED_BY(lock_);
  std::shared_ptr<PoolRecycler> recycler_;
  std::atomic<bool> open_{true};
};

}  // namespace base::net

#endif  // CORE_NET_HTTP_CONNECTION_POOL_H_
