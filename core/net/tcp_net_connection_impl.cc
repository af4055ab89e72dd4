/*
 * Drives one libuv TCP socket from connect to close. Static callbacks find the connection through
 * the handle and pass events to the Handle methods, which do nothing once active_ is false.
 * Outgoing buffers wait in a queue that is drained by a new send, by the completed connect and by
 * each finished write. While a proxy client exists, received bytes go to it instead of the
 * delegate. Errors from libuv and the proxy end in HandleDisconnected, which closes the handle and
 * reports once.
 */
#include "core/net/tcp_net_connection_impl.h"

#include <utility>

#include "common/log/logging.h"
#include "core/net/net_router/net_proxy_client.h"
#include "core/net/net_router/proxy_setting_impl.h"
#include "core/threading/event_loop.h"
#include "core/threading/uv_handle.h"

namespace base::net {
namespace {

using base::threading::AsUvHandle;
using base::threading::UvErrorName;
using base::threading::UvErrorText;

constexpr int kSocketBufferSize = 262144;
constexpr int kFallbackSocketBufferSize = 98304;

// A write request that keeps its buffer alive until libuv is done with it.
struct WriteRequest {
  uv_write_t request;
  std::shared_ptr<std::vector<uint8_t>> buffer;
};

TcpNetConnectionImpl* OwnerOf(const uv_stream_t* stream) {
  return base::threading::UvHandleOwner<TcpNetConnectionImpl>(AsUvHandle(stream));
}

// The caller picks the code for each class of error, because the same error differs by phase:
// UV_EOF becomes Ok on a read but ConnectFailed on a connect.
ConnectionErrCode MapUvError(int error, ConnectionErrCode canceled, ConnectionErrCode timed_out,
                             ConnectionErrCode eof, ConnectionErrCode other) {
  if (error == 0) return ConnectionErrCode::Ok;
  if (error == UV_ECANCELED) return canceled;
  if (error == UV_ETIMEDOUT) return timed_out;
  if (error == UV_EOF) return eof;
  return other;
}

}  // namespace

TcpNetConnectionImpl::TcpNetConnectionImpl(std::shared_ptr<NetConnectionProperties> properties,
                                           std::weak_ptr<NetConnection::Delegate> delegate)
    : NetConnectionImpl(std::move(properties), std::move(delegate)) {}

// The handle holds a reference to this object, so it is gone by now.
TcpNetConnectionImpl::~TcpNetConnectionImpl() = default;

// The old handle is closed first, so the connection is marked active again only with tcp_ null and
// ready for another DoConnect.
void TcpNetConnectionImpl::Reset() {
  DoUvCleanUp();
  connected_ = false;
  active_ = true;
}

void TcpNetConnectionImpl::DoConnect(void* address) {
  auto self = std::static_pointer_cast<TcpNetConnectionImpl>(shared_from_this());
  uv_loop_t* loop = base::threading::CurrentEventLoop();
  if (loop == nullptr) {
    HB_LOG_FAULT << connection_id() << "Connect needs a looper thread with an event loop";
    HandleConnectUVError(UV_EINVAL);
    return;
  }
  tcp_ = base::threading::NewUvHandle<uv_tcp_t>(loop, self);
  int result = uv_tcp_init(loop, tcp_);
  if (result != 0) {
    // A handle that libuv never initialised must not go through uv_close. It is freed here, and
    // tcp_ is cleared so that the clean-up in HandleDisconnected does not try to close it.
    base::threading::FreeUninitializedUvHandle(AsUvHandle(tcp_), loop);
    tcp_ = nullptr;
    HandleConnectUVError(result);
    return;
  }
  // No socket exists yet; libuv keeps this as a flag and applies it when the connect creates one.
  uv_tcp_nodelay(tcp_, 1);
  auto* request = new uv_connect_t;
  result = uv_tcp_connect(request, tcp_, static_cast<const sockaddr*>(address), OnUvConnectCb);
  if (result != 0) {
    // After an immediate error libuv does not run the callback, so the request is freed here. The
    // handle was initialised and is closed by HandleDisconnected.
    delete request;
    HandleConnectUVError(result);
    return;
  }
  // This has to follow uv_tcp_connect, which creates the socket; before that there is no
  // descriptor to set sizes on.
  SetBufferSizes();
}

// Linux doubles the asked size and caps it without failing, so the
// fallback only matters where a platform refuses the larger size.
void TcpNetConnectionImpl::SetBufferSizes() {
  int size = kSocketBufferSize;
  // A non-zero size asks libuv to set the buffer; zero would only read the current size.
  if (uv_send_buffer_size(AsUvHandle(tcp_), &size) != 0) {
    size = kFallbackSocketBufferSize;
    uv_send_buffer_size(AsUvHandle(tcp_), &size);
  }
  size = kSocketBufferSize;
  if (uv_recv_buffer_size(AsUvHandle(tcp_), &size) != 0) {
    size = kFallbackSocketBufferSize;
    uv_recv_buffer_size(AsUvHandle(tcp_), &size);
  }
}

void TcpNetConnectionImpl::OnUvConnectCb(uv_connect_t* request, int status) {
  uv_stream_t* stream = request->handle;
  // Freed before the owner check, so the request is released on both paths.
  delete request;
  TcpNetConnectionImpl* self = OwnerOf(stream);
  if (self == nullptr) return;
  // Reading starts before success is announced, so a failure to start it is reported as a connect
  // error and the delegate never hears OnConnected.
  if (status >= 0) status = uv_read_start(stream, OnUvAllocCb, OnUvReadCb);
  if (status != 0) {
    self->HandleConnectUVError(status);
    return;
  }
  // Set before HandleConnected, so that a buffer sent from inside the delegate's OnConnected can
  // leave at once.
  self->connected_ = true;
  // Buffers queued while connecting leave now, not with the next Send.
  if (self->HandleConnected()) self->DoSendFromQueue();
}

void TcpNetConnectionImpl::OnUvAllocCb(uv_handle_t* handle, size_t suggested, uv_buf_t* buffer) {
  auto* self = base::threading::UvHandleOwner<TcpNetConnectionImpl>(handle);
  if (self == nullptr) {
    *buffer = uv_buf_init(nullptr, 0);
    return;
  }
  // One buffer serves all reads, so the pointer given to HandleDataReceived holds only until the
  // next read; a receiver that keeps the bytes must copy them.
  self->read_buffer_.resize(suggested);
  *buffer = uv_buf_init(reinterpret_cast<char*>(self->read_buffer_.data()),
                        static_cast<unsigned int>(self->read_buffer_.size()));
}

void TcpNetConnectionImpl::OnUvReadCb(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buffer) {
  TcpNetConnectionImpl* self = OwnerOf(stream);
  if (self == nullptr) return;
  if (nread > 0) {
    self->HandleDataReceived(reinterpret_cast<uint8_t*>(buffer->base),
                             static_cast<unsigned long long>(nread));
  } else if (nread < 0) {
    // Zero means that nothing was available to read, not the end of the stream, which arrives as
    // the negative UV_EOF.
    self->HandleReadUVError(static_cast<int>(nread));
  } else if (self->IsEnableTraceLog()) {
    HB_LOG_INFO << "nread = 0";
  }
}

void TcpNetConnectionImpl::DoSend(std::shared_ptr<std::vector<uint8_t>> data) {
  if (!active_ || data == nullptr) return;
  send_wait_queue_.push_back(std::move(data));
  DoSendFromQueue();
}

// Hands at most one buffer to libuv per call. With three queued during the connect, the completed
// connect sends the first, and each finished write then sends one more through HandleDataSent.
void TcpNetConnectionImpl::DoSendFromQueue() {
  if (send_wait_queue_.empty() || tcp_ == nullptr) return;
  // libuv here marks a stream writable while it still connects; the queue
  // waits for the completed connect itself.
  if (connected_ && uv_is_writable(reinterpret_cast<uv_stream_t*>(tcp_))) {
    // The buffer leaves the queue only once libuv has accepted it. Popping does not free it, as
    // the write request holds its own reference.
    if (DoWrite(send_wait_queue_.front())) send_wait_queue_.pop_front();
  } else if (IsEnableTraceLog()) {
    HB_LOG_INFO << connection_id() << "Tcp is busy, waiting...";
  }
  if (!send_wait_queue_.empty() && IsEnableTraceLog()) {
    HB_LOG_INFO << connection_id() << "The size of send_wait_queue_ is " << send_wait_queue_.size()
                << ".";
  }
}

bool TcpNetConnectionImpl::DoWrite(const std::shared_ptr<std::vector<uint8_t>>& buffer) {
  auto* write = new WriteRequest{{}, buffer};
  write->request.data = write;
  // libuv copies this small descriptor but not the bytes it points to, so piece may be a local
  // while the buffer may not.
  uv_buf_t piece = uv_buf_init(reinterpret_cast<char*>(buffer->data()),
                               static_cast<unsigned int>(buffer->size()));
  int result =
      uv_write(&write->request, reinterpret_cast<uv_stream_t*>(tcp_), &piece, 1, OnUvWriteCb);
  if (result != 0) {
    // The callback does not run for a refused write, so nothing else would free the request.
    delete write;
    HandleWriteUVError(result);
    return false;
  }
  return true;
}

void TcpNetConnectionImpl::OnUvWriteCb(uv_write_t* request, int status) {
  auto* write = static_cast<WriteRequest*>(request->data);
  if (status < 0) {
    HB_LOG_ERROR << "Send error:" << UvErrorName(status);
  }
  // The size and the owner are read before the delete, since request is a member of the object
  // being freed.
  unsigned long long size = write->buffer->size();
  TcpNetConnectionImpl* self = OwnerOf(request->handle);
  delete write;
  if (self == nullptr) return;
  if (status < 0) {
    self->HandleWriteUVError(status);
  } else {
    self->HandleDataSent(size);
  }
}

bool TcpNetConnectionImpl::HandleConnected() {
  if (!active_) return false;
  // The qualified name matters: this class's own OnConnected is the proxy client's report and
  // would only set proxy_outcome_.
  NetConnectionImpl::OnConnected();
  return true;
}

bool TcpNetConnectionImpl::HandleDisconnected(ConnectionErrCode code, int detail) {
  if (!active_) return false;
  // Cleared before the clean-up and the report, so a Disconnect from inside the delegate's
  // OnDisconnected finds the connection inactive and does not report again.
  active_ = false;
  DoUvCleanUp();
  OnDisconnected(code, detail);
  return true;
}

bool TcpNetConnectionImpl::HandleDataSent(unsigned long long size) {
  if (!active_) return false;
  OnDataSent(size);
  // If the delegate disconnected during OnDataSent, tcp_ is null by now and this does nothing.
  DoSendFromQueue();
  return true;
}

bool TcpNetConnectionImpl::HandleDataReceived(uint8_t* data, unsigned long long len) {
  if (!active_) return false;
  if (proxy_client_ != nullptr) {
    OfferToProxyClient(data, static_cast<size_t>(len));
  } else {
    OnDataReceived(data, len);
  }
  return true;
}

void TcpNetConnectionImpl::DoDisconnect() { HandleDisconnected(ConnectionErrCode::Ok, 0); }

void TcpNetConnectionImpl::DoUvCleanUp() {
  // Calling uv_close twice on a handle is an error, hence the check. The pointer is dropped at
  // once, because the close completes later on the loop and the handle must not be used meanwhile.
  if (tcp_ != nullptr && !uv_is_closing(AsUvHandle(tcp_))) {
    if (IsEnableTraceLog()) {
      HB_LOG_INFO << "close uv, connection_id [" << connection_id() << "]";
    }
    base::threading::CloseUvHandle(AsUvHandle(tcp_));
  }
  tcp_ = nullptr;
}

void TcpNetConnectionImpl::HandleConnectUVError(int error) {
  HB_LOG_ERROR << connection_id() << "Connect error:" << UvErrorName(error);
  HandleDisconnected(
      MapUvError(error, ConnectionErrCode::ConnectCanceled, ConnectionErrCode::ConnectTimeout,
                 ConnectionErrCode::ConnectFailed, ConnectionErrCode::ConnectFailed),
      TranslateUVDetailErr(error));
}

void TcpNetConnectionImpl::HandleReadUVError(int error) {
  // The peer ending the stream is a normal close: it is not logged as an error and maps to Ok,
  // though the detail still carries the translated UV_EOF.
  if (error != UV_EOF) {
    HB_LOG_ERROR << connection_id() << "Socket read error:" << UvErrorText(error);
  }
  HandleDisconnected(
      MapUvError(error, ConnectionErrCode::ReadCanceled, ConnectionErrCode::ReadTimeout,
                 ConnectionErrCode::Ok, ConnectionErrCode::ReadFailed),
      TranslateUVDetailErr(error));
}

void TcpNetConnectionImpl::HandleWriteUVError(int error) {
  HB_LOG_ERROR << connection_id() << "UV Write error:" << UvErrorName(error);
  HandleDisconnected(
      MapUvError(error, ConnectionErrCode::WriteCanceled, ConnectionErrCode::WriteTimeout,
                 ConnectionErrCode::WriteFailed, ConnectionErrCode::WriteFailed),
      TranslateUVDetailErr(error));
}

// ---- Proxy tunnel ----

void TcpNetConnectionImpl::DoSocks5Handshake() {
  // The socket is connected to the proxy already: the client asks it for
  // the destination, with the setting's type and credentials.
  ProxySnapshot setting = CopyProxySetting();
  // The host and port are the final destination, not the proxy. The type comes from the setting,
  // so despite the method's name it decides which client is created.
  ProxyInfo destination;
  destination.type = setting.info.type;
  destination.host = properties()->host;
  destination.port = static_cast<uint16_t>(properties()->port);
  destination.user = setting.info.user;
  destination.password = setting.info.password;
  std::unique_ptr<NetRouterClient> client = CreateProxyClient(this, destination);
  if (client == nullptr) {
    HandleDisconnected(ConnectionErrCode::ProxyFailed, kNoUvDetail);
    return;
  }
  StartProxyClient(std::move(client));
}

void TcpNetConnectionImpl::StartProxyClient(std::unique_ptr<NetRouterClient> client) {
  // Keeps this object alive if the client's call, or acting on its outcome, lets go of the last
  // other reference.
  auto keep_alive = shared_from_this();
  proxy_client_ = std::move(client);
  // Set before Connect, which may already report an outcome; setting it afterwards would wipe that
  // out.
  proxy_outcome_ = ProxyOutcome::kPending;
  NetRouterClient* running = proxy_client_.get();
  running->Connect();
  ActOnProxyOutcome();
}

void TcpNetConnectionImpl::OfferToProxyClient(const uint8_t* data, size_t len) {
  auto keep_alive = shared_from_this();
  proxy_client_->OnData(data, len);
  ActOnProxyOutcome();
}

void TcpNetConnectionImpl::Send(std::shared_ptr<std::vector<uint8_t>> data) {
  // Qualified, because a plain Send would call this same override again.
  NetConnectionImpl::Send(std::move(data));
}

// Only recorded here, since the client is still on the call stack. If one call reports both
// outcomes, the later one wins.
void TcpNetConnectionImpl::OnFailed() { proxy_outcome_ = ProxyOutcome::kFailed; }

void TcpNetConnectionImpl::OnConnected() { proxy_outcome_ = ProxyOutcome::kConnected; }

// Runs after the proxy client's call has returned, so releasing it never
// frees it under its own frame.
void TcpNetConnectionImpl::ActOnProxyOutcome() {
  // Taking the outcome resets it, so it is acted on once. While it is still kPending nothing
  // happens, and the client waits for more bytes.
  ProxyOutcome outcome = std::exchange(proxy_outcome_, ProxyOutcome::kPending);
  if (outcome == ProxyOutcome::kFailed) {
    proxy_client_.reset();
    HandleDisconnected(ConnectionErrCode::ProxyFailed, kNoUvDetail);
  } else if (outcome == ProxyOutcome::kConnected) {
    // Bytes the proxy sent after its answer are the tunnel's first bytes.
    std::vector<uint8_t> trailing = proxy_client_->TakeTrailingBytes();
    // The trailing bytes are taken first because they belong to the client. It must be gone before
    // they are delivered below, or HandleDataReceived would feed them back to it.
    proxy_client_.reset();
    if (!active_) return;
    OnSocks5Handshaked();
    // Delivered after OnSocks5Handshaked, so the tunnel is announced before its first bytes. If
    // that call disconnected, HandleDataReceived drops them.
    if (!trailing.empty()) HandleDataReceived(trailing.data(), trailing.size());
  }
}

}  // namespace base::net
