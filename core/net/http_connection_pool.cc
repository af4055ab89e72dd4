#include "core/net/http_connection_pool.h"

#include "common/log/logging.h"
#include "common/utils/network_util.h"
#include "common/utils/time_util.h"
#include "core/net/connection_factory.h"
#include "core/net/pool_recycler.h"
#include "core/threading/looper_thread.h"

namespace base::net {
namespace {

constexpr size_t kMaxEntries = 32;

std::string KeyText(const std::string& scheme, const std::string& host, int port,
                    const std::shared_ptr<base::threading::Looper>& looper) {
  std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return std::string(looper ? looper->Name() : "") + "|" + scheme + "://" + shown + ":" +
         std::to_string(port);
}

const char* SchemeOf(const URL& url) { return url.IsSecure() == 1 ? "https" : "http"; }

}  // namespace

// ---- Key ----

PoolConnectionKey::PoolConnectionKey(std::string scheme_in, std::string host_in, int port_in,
                                     std::shared_ptr<base::threading::Looper> looper_in)
    : host(std::move(host_in)),
      port(port_in),
      scheme(std::move(scheme_in)),
      looper(std::move(looper_in)),
      key(KeyText(scheme, host, port, looper)) {}
PoolConnectionKey::PoolConnectionKey(const PoolConnectionKey& other) = default;
PoolConnectionKey::PoolConnectionKey(PoolConnectionKey&& other) noexcept = default;
PoolConnectionKey& PoolConnectionKey::operator=(const PoolConnectionKey& other) = default;
PoolConnectionKey& PoolConnectionKey::operator=(PoolConnectionKey&& other) noexcept = default;
PoolConnectionKey::~PoolConnectionKey() = default;

// ---- Pool ----

HttpConnectionPool* HttpConnectionPool::SharedInstance() {
  static HttpConnectionPool* pool = new HttpConnectionPool();
  return pool;
}

HttpConnectionPool::HttpConnectionPool() : recycler_(std::make_shared<PoolRecycler>(this)) {
  Listen();
}

// The manager's add works from any thread and refuses a listener it has, so
// this is repeated at every Save: a manager made later hears the pool too.
void HttpConnectionPool::Listen() { util::networkinfo::AddNetworkListener(recycler_.get()); }

std::vector<HttpConnectionPool::Entry> HttpConnectionPool::TakeWhere(
    const std::function<bool(const Entry&)>& match) {
  std::vector<Entry> taken;
  base::MutexLock hold(lock_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (match(it->second)) {
      taken.push_back(std::move(it->second));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void HttpConnectionPool::ReleaseOnItsLooper(Entry entry) {
  std::shared_ptr<Connection> connection = std::move(entry.connection);
  if (!connection || !entry.key.looper) return;
  uint64_t id = entry.key.looper->PostRunnable(
      [connection]() mutable {
        connection->ClearDelegate();
        connection.reset();
      },
      0);
  // Refused: the looper is stopping and closes the connection's handles
  // itself, so the reference goes here.
  if (id == 0) connection->ClearDelegate();
}

std::shared_ptr<Connection> HttpConnectionPool::PickOrCreate(const URL* url,
                                                             ConnectionDelegate* delegate,
                                                             std::shared_ptr<DnsResolver> resolver,
                                                             bool& needs_connect) {
  std::shared_ptr<base::threading::Looper> looper = base::threading::LooperThread::CurrentLooper();
  needs_connect = true;
  if (!looper) {
    HB_LOG_FAULT << "PickOrCreate needs the calling thread's looper";
    return nullptr;
  }
  if (resolver) {
    HB_LOG_INFO << "Custom DnsResolver";
    return CreateConnection(url, looper, delegate, std::move(resolver));
  }
  if (!open_.load()) {
    HB_LOG_INFO << "Pool is not open!";
    return CreateConnection(url, looper, delegate, nullptr);
  }
  PoolConnectionKey key(SchemeOf(*url), url->Host(), url->Port(), looper);
  std::optional<Entry> found;
  {
    base::MutexLock hold(lock_);
    auto it = entries_.find(key.key);
    if (it != entries_.end()) {
      found = std::move(it->second);
      entries_.erase(it);
    }
  }
  if (found) {
    // Same name, another looper object (the set was rebuilt): its event loop
    // is gone for this client.
    bool same_looper = found->key.looper.get() == looper.get();
    if (same_looper && found->connection->IsActive()) {
      HB_LOG_INFO << "Found a connection, host = " << url->Host();
      needs_connect = false;
      found->connection->SetDelegate(delegate);
      return found->connection;
    }
    ReleaseOnItsLooper(std::move(*found));
  }
  return CreateConnection(url, looper, delegate, nullptr);
}

std::shared_ptr<Connection> HttpConnectionPool::CreateConnection(
    const URL* url, std::shared_ptr<base::threading::Looper> looper, ConnectionDelegate* delegate,
    std::shared_ptr<DnsResolver> resolver) {
  HB_LOG_INFO << "Create a connection for host = " << url->Host();
  auto properties = std::make_shared<NetConnectionProperties>();
  properties->host = url->Host();
  properties->port = url->Port();
  properties->auto_tls_handshake = url->IsSecure() == 1;
  properties->dns_resolver = std::move(resolver);
  return CreateTlsTcpConnection(delegate, std::move(properties), std::move(looper));
}

bool HttpConnectionPool::Save(PoolConnectionKey key, std::shared_ptr<Connection> connection) {
  Listen();
  if (!open_.load()) {
    HB_LOG_INFO << "Pool is not open!";
    return false;
  }
  if (!connection) {
    HB_LOG_FAULT << "Connection is null!";
    return false;
  }
  if (!connection->IsActive()) {
    HB_LOG_ERROR << "Connection connection is not alive!";
    return false;
  }
  connection->SetDelegate(this);
  key.save_time = util::time::GetTickTimestampMsec();
  const std::string key_text = key.key;
  std::optional<Entry> replaced;
  bool full = false;
  {
    base::MutexLock hold(lock_);
    if (entries_.size() >= kMaxEntries) {
      full = true;
    } else {
      auto it = entries_.find(key_text);
      if (it != entries_.end()) {
        replaced = std::move(it->second);
        entries_.erase(it);
      }
      entries_.emplace(key_text, Entry{std::move(key), connection});
    }
  }
  if (full) {
    HB_LOG_WARNING << "Connection pool is full!";
    return false;
  }
  if (replaced) {
    HB_LOG_INFO << "Has same connection in pool, replace it, host = "
                << connection->GetStatistics().host;
  }
  HB_LOG_INFO << "Keep a connection, host = " << key_text;
  if (replaced) ReleaseOnItsLooper(std::move(*replaced));
  recycler_->Arm();
  return true;
}

void HttpConnectionPool::Release(Connection* connection) {
  std::optional<Entry> found;
  {
    base::MutexLock hold(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.connection.get() == connection) {
        found = std::move(it->second);
        entries_.erase(it);
        break;
      }
    }
  }
  if (!found) return;
  HB_LOG_INFO << "Release a connection, host = " << found->key.key << ", has alive "
              << util::time::GetTickTimestampMsec() - found->key.save_time;
  ReleaseOnItsLooper(std::move(*found));
}

void HttpConnectionPool::ReleaseAll() {
  HB_LOG_INFO << "";
  for (Entry& entry : TakeWhere([](const Entry&) { return true; })) {
    ReleaseOnItsLooper(std::move(entry));
  }
}

void HttpConnectionPool::CheckExpired() {
  HB_LOG_INFO << "";
  const uint64_t now = util::time::GetTickTimestampMsec();
  const uint64_t interval = static_cast<uint64_t>(recycler_->interval());
  for (Entry& entry : TakeWhere([&](const Entry& e) { return now > e.key.save_time + interval; })) {
    HB_LOG_INFO << "Release a connection, host = " << entry.connection->GetStatistics().host
                << ", has alive " << now - entry.key.save_time;
    ReleaseOnItsLooper(std::move(entry));
  }
}

void HttpConnectionPool::Switch(bool open) {
  open_.store(open);
  HB_LOG_INFO << "open = " << (open ? 1 : 0);
}

void HttpConnectionPool::SetCleanupInterval(int64_t interval_ms) {
  recycler_->SetInterval(
      interval_ms < PoolRecycler::kMinIntervalMs ? PoolRecycler::kDefaultIntervalMs : interval_ms);
  HB_LOG_INFO << "interval = " << interval_ms;
}

size_t HttpConnectionPool::size() {
  base::MutexLock hold(lock_);
  return entries_.size();
}

int64_t HttpConnectionPool::cleanup_interval() const { return recycler_->interval(); }

bool HttpConnectionPool::check_armed() const { return recycler_->armed(); }

// ---- Stored connections' events ----

void HttpConnectionPool::OnConnected(Connection* connection) {
  HB_LOG_FAULT << "Unexpect invoke here, host = " << connection->GetStatistics().host;
}

void HttpConnectionPool::OnDataSent(Connection* connection, unsigned long long size) {
  HB_LOG_FAULT << "Unexpect invoke here, host = " << connection->GetStatistics().host;
}

void HttpConnectionPool::OnTlsHandshakeDone(Connection* connection) {
  HB_LOG_FAULT << "Unexpect invoke here, host = " << connection->GetStatistics().host;
}

// The next client would read these bytes as the start of its own response.
void HttpConnectionPool::OnDataReceived(Connection* connection, unsigned char* data,
                                        unsigned long long len) {
  HB_LOG_FAULT << "Unexpect invoke here, host = " << connection->GetStatistics().host;
  Release(connection);
}

void HttpConnectionPool::OnDisconnected(Connection* connection, ConnectionErrCode code) {
  HB_LOG_WARNING << "May be recycled by the server , host = " << connection->GetStatistics().host
                 << ",error = " << static_cast<int>(code);
  Release(connection);
}

}  // namespace base::net
