#ifndef CORE_NET_TCP_NET_CONNECTION_IMPL_H_
#define CORE_NET_TCP_NET_CONNECTION_IMPL_H_

// A TCP connection on the event loop of the looper thread that calls
// Connect (libuv), with a send queue, libuv errors mapped to
// ConnectionErrCode values, and a proxy client driven until the proxy's
// tunnel is up.
//
//   auto connection = std::make_shared<TcpNetConnectionImpl>(properties, delegate);
//   connection->Connect("127.0.0.1", &sockaddr);  // on a looper thread
//   connection->Send(bytes);                       // queued until the socket is writable
//   ... delegate: OnConnected, OnDataSent, OnDataReceived, one OnDisconnected
//
// The libuv handle holds a reference to the connection until libuv has
// closed it, so the object outlives its owner until then; a looper that
// stops with the connection open closes the handle and frees it. The
// delegate hears at most one OnDisconnected, and nothing after Disconnect's.
//
// Internal (not exported). Looper-bound: every call, and every callback, on
// the looper thread whose event loop carries the socket. Connect on a thread
// without such a looper fails at once with -298 (detail of EINVAL).

#include <uv.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/net/net_connection_impl.h"
#include "core/net/net_router/net_router_client.h"

namespace base::net {

class TcpNetConnectionImpl : public NetConnectionImpl, public NetRouterClient::Host {
 public:
  TcpNetConnectionImpl(std::shared_ptr<NetConnectionProperties> properties,
                       std::weak_ptr<NetConnection::Delegate> delegate);
  ~TcpNetConnectionImpl() override;

  void Reset() override;

  void DoConnect(void* address) override;
  void DoDisconnect() override;
  void DoSocks5Handshake() override;
  void DoSend(std::shared_ptr<std::vector<uint8_t>> data) override;

  // Each answers false, and does nothing, once the connection is no longer
  // active.
  virtual bool HandleConnected();
  virtual bool HandleDisconnected(ConnectionErrCode code, int detail);
  virtual bool HandleDataSent(unsigned long long size);
  virtual bool HandleDataReceived(uint8_t* data, unsigned long long len);

  // NetRouterClient::Host: the proxy client's bytes, and its outcome, which
  // is acted on once the client's own call has returned.
  void Send(std::shared_ptr<std::vector<uint8_t>> data) override;
  void OnFailed() override;
  void OnConnected() override;

  bool active() const { return active_; }
  size_t queued_buffers() const { return send_wait_queue_.size(); }

  // libuv callbacks.
  static void OnUvConnectCb(uv_connect_t* request, int status);
  static void OnUvAllocCb(uv_handle_t* handle, size_t suggested, uv_buf_t* buffer);
  static void OnUvReadCb(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buffer);
  static void OnUvWriteCb(uv_write_t* request, int status);

 protected:
  void DoSendFromQueue();
  bool DoWrite(const std::shared_ptr<std::vector<uint8_t>>& buffer);
  void DoUvCleanUp();

  void HandleConnectUVError(int error);
  void HandleReadUVError(int error);
  void HandleWriteUVError(int error);

 private:
  enum class ProxyOutcome { kPending, kConnected, kFailed };

  void StartProxyClient(std::unique_ptr<NetRouterClient> client);
  void OfferToProxyClient(const uint8_t* data, size_t len);
  void ActOnProxyOutcome();
  void SetBufferSizes();

  bool active_ = true;
  uv_tcp_t* tcp_ = nullptr;
  bool connected_ = false;  // the connect completed
  std::vector<uint8_t> read_buffer_;
  std::deque<std::shared_ptr<std::vector<uint8_t>>> send_wait_queue_;
  std::unique_ptr<NetRouterClient> proxy_client_;
  ProxyOutcome proxy_outcome_ = ProxyOutcome::kPending;
};

}  // namespace base::net

#endif  // CORE_NET_TCP_NET_CONNECTION_IMPL_H_
