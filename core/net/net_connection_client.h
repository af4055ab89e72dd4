#ifndef CORE_NET_NET_CONNECTION_CLIENT_H_
#define CORE_NET_NET_CONNECTION_CLIENT_H_

// The library's Connection (see connection_factory.h for its contract):
// resolution, one socket-level transport per attempt, the connect timer,
// retries, the proxy tunnel, TLS and statistics.
//
// Every Connect (a retry's included) opens an attempt with a number of its
// own. The attempt's DNS callback, connect timer, retry task and transport
// (through an AttemptRelay) carry that number, and whatever carries another
// number than the current attempt's does nothing: a late event of a closed
// attempt never reaches a new one.
//
// Locks: the delegate lock (recursive) is held around every delegate call
// and taken by Disconnect, ClearDelegate and SetDelegate; the state mutex
// (the state holder's) guards the state, the attempt number, the retry flag
// and the properties' fields the client changes after Connect. Order: the
// delegate lock, then the state mutex, never the reverse; no callback runs
// under the state mutex.
//
// Internal (not exported). Operations from any thread; the work, and every
// callback, on the looper.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/include/spin_locked_shared_ptr.h"
#include "common/include/state_holder.h"
#include "common/include/support_weak_shared_from_this.h"
#include "common/include/thread_annotations.h"
#include "core/net/connection.h"
#include "core/net/connection_types.h"
#include "core/net/dns_request.h"
#include "core/net/dns_resolver.h"
#include "core/net/net_connection.h"
#include "core/net/net_connection_properties.h"
#include "core/threading/looper.h"

namespace base::net {

class NetConnectionClient : public Connection,
                            public base::StateHolder<ConnectionState, std::mutex>,
                            public base::support_weak_shared_from_this<NetConnectionClient> {
 public:
  NetConnectionClient(ConnectionType type, ConnectionDelegate* delegate,
                      std::shared_ptr<NetConnectionProperties> properties,
                      std::shared_ptr<base::threading::Looper> looper);
  ~NetConnectionClient() override;

  bool IsActive() override;
  bool Connect() override;
  bool Disconnect() override;
  bool TlsHandshake() override;
  bool Socks5Handshake() override;
  bool Send(const std::string& data) override;
  bool Send(const uint8_t* data, size_t len) override;
  bool Send(std::shared_ptr<std::vector<uint8_t>> data) override;
  void ClearDelegate() override;
  const Statistics& GetStatistics() override { return statistics_; }
  void SetDelegate(ConnectionDelegate* delegate) override;

  const std::string& connection_id() const { return connection_id_; }
  uint32_t retry_count() const { return retry_count_.load(); }
  // The pending connect timer's task id on the client's looper, 0 for none.
  uint64_t connect_timer_id() const { return connect_timer_id_.load(); }

  // The transport's events of attempt `attempt` (AttemptRelay calls them).
  void OnNetConnected(uint64_t attempt);
  void OnNetTlsHandshaked(uint64_t attempt);
  void OnNetSocks5Handshaked(uint64_t attempt);
  void OnNetDataSent(uint64_t attempt, unsigned long long size);
  void OnNetDataReceived(uint64_t attempt, uint8_t* data, unsigned long long len);
  void OnNetDisconnected(uint64_t attempt, ConnectionErrCode code, int detail);

 private:
  // A proxy an attempt resolved, to check against the setting when the
  // socket to it is up.
  struct ProxyTarget {
    std::string host;
    uint16_t port = 0;
  };

  bool IsCurrentAttempt(uint64_t attempt);
  // Opens a new attempt (Idle to Connecting); false when not Idle.
  bool StartAttemptLocked(uint64_t* attempt);
  void StartResolution(uint64_t attempt);
  void Resolve(uint64_t attempt, const std::string& host, int port);
  void OnDnsResult(uint64_t attempt, DnsResult& result);
  void ResolutionFailed(uint64_t attempt, int code, int detail);
  void Resolved(uint64_t attempt, const std::string& ip, const sockaddr* address);
  bool BuildTransport(uint64_t attempt);
  void ArmConnectTimer(uint64_t attempt);
  void RemoveConnectTimer();
  void NotifyResolution(uint64_t attempt, uint64_t cost_ms, const std::string& ip);
  bool NotifyConnected(uint64_t attempt);
  void AfterConnected(uint64_t attempt);
  bool ProxyStillMatches(uint64_t attempt);
  void HandleDisconnected(uint64_t attempt, ConnectionErrCode code, int detail);
  bool ReconnectIfNeeded(uint64_t attempt, ConnectionErrCode code, int detail);
  void Reconnect(uint64_t attempt);
  void CleanUp();
  void CleanUpAfterDisconnect(uint64_t attempt);
  void BadConnectionHint(uint64_t attempt, const std::string& host, const std::string& ip,
                         ConnectionErrCode code, int detail);
  std::shared_ptr<DnsResolver> Resolver();
  // Runs fn(delegate) under the delegate lock when `attempt` is current
  // and a delegate is set; answers whether it ran.
  template <typename Fn>
  bool WithDelegate(uint64_t attempt, Fn&& fn);

  // Looper only.
  std::shared_ptr<DnsRequest> dns_request_;
  int64_t dns_start_ns_ = 0;
  bool is_valid_ = true;
  std::string ip_;
  std::shared_ptr<NetConnection::Delegate> relay_;  // the current attempt's
  ProxyTarget proxy_target_;
  Statistics statistics_;

  // Under the state mutex (mutex()).
  uint64_t attempt_ = 0;
  bool is_waiting_for_reconnect_ = false;
  bool use_proxy_ = false;
  bool auto_tls_ = false;  // the current attempt's transport starts TLS
  int64_t connect_start_ns_ = 0;

  std::atomic<int64_t> connected_ns_{0};  // when last reported connected
  std::atomic<uint32_t> retry_count_{0};
  std::atomic<uint64_t> connect_timer_id_{0};
  const int64_t created_ns_;
  const std::string connection_id_;
  const ConnectionType type_;

  std::recursive_mutex delegate_mutex_;
  ConnectionDelegate* delegate_;  // guarded by delegate_mutex_

  base::SpinLockedSharedPtr<NetConnection> net_connection_;
  const std::shared_ptr<NetConnectionProperties> properties_;
  const std::shared_ptr<base::threading::Looper> looper_;
};

// The transport's delegate for one attempt: a weak reference to the client
// and the attempt's number.
class AttemptRelay : public NetConnection::Delegate {
 public:
  AttemptRelay(std::weak_ptr<NetConnectionClient> client, uint64_t attempt)
      : client_(std::move(client)), attempt_(attempt) {}

  void OnConnected() override;
  void OnTlsHandshaked() override;
  void OnSocks5Handshaked() override;
  void OnDataSent(unsigned long long size) override;
  void OnDataReceived(uint8_t* data, unsigned long long len) override;
  void OnDisconnected(ConnectionErrCode code, int detail) override;

 private:
  const std::weak_ptr<NetConnectionClient> client_;
  const uint64_t attempt_;
};

}  // namespace base::net

#endif  // CORE_NET_NET_CONNECTION_CLIENT_H_
