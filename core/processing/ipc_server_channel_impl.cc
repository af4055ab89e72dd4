#include "core/processing/ipc_server_channel_impl.h"

#include <atomic>
#include <utility>

#include "common/log/logging.h"
#include "core/threading/event_loop.h"
#include "core/threading/uv_handle.h"
#include "platform/named_pipe.h"

namespace base::processing {
namespace internal {
namespace {
std::atomic<int> s_next_accept_failure{0};
}  // namespace

void FailNextAcceptForTesting(int code) { s_next_accept_failure.store(code); }
}  // namespace internal

namespace {

using base::threading::AsUvHandle;

constexpr int kBacklog = 128;

int Accept(uv_pipe_t* server, uv_pipe_t* client) {
  int forced = internal::s_next_accept_failure.exchange(0);
  if (forced != 0) return forced;
  return uv_accept(reinterpret_cast<uv_stream_t*>(server), reinterpret_cast<uv_stream_t*>(client));
}

}  // namespace

IPCServerChannelImpl::IPCServerChannelImpl(std::unique_ptr<IPCServerChannel::Request> request,
                                           std::shared_ptr<base::threading::Looper> work_looper,
                                           IPCServerChannel::Delegate* delegate,
                                           std::shared_ptr<base::threading::Looper> callback_looper)
    : name_(request ? request->name : std::string()),
      request_(request ? std::move(request) : std::make_unique<IPCServerChannel::Request>()),
      work_looper_(std::move(work_looper)),
      callback_looper_(std::move(callback_looper)),
      delegate_(delegate) {}

IPCServerChannelImpl::~IPCServerChannelImpl() = default;

void IPCServerChannelImpl::StartListen() {
  HB_LOG_INFO << "IPC Server Start listen :" << request_->name;
  if (!base::threading::HasEventLoop(work_looper_.get())) {
    PostListenResult(UV_EINVAL);
    return;
  }
  work_looper_->RunOrPost([self = shared_from_this()] { self->DoListen(); });
}

void IPCServerChannelImpl::Stop() {
  {
    base::MutexLock lock(delegate_mutex_);
    delegate_ = nullptr;
  }
  work_looper_->RunOrPost([self = shared_from_this()] { self->CloseListening(); });
}

void IPCServerChannelImpl::DoListen() {
  if (pipe_ != nullptr) {
    HB_LOG_WARNING << "already listen";
    return;
  }
  if (!path_made_) {
    request_->name = platform::pipe::kPipePrefix + request_->name;
    path_made_ = true;
  }
  uv_loop_t* loop = base::threading::EventLoopOf(work_looper_.get());
  if (loop == nullptr) {
    PostListenResult(UV_EINVAL);
    return;
  }
  pipe_ = base::threading::NewUvHandle<uv_pipe_t>(loop, shared_from_this());
  int result = uv_pipe_init(loop, pipe_, 0);
  if (result != 0) {
    base::threading::FreeUninitializedUvHandle(AsUvHandle(pipe_), loop);
    pipe_ = nullptr;
  } else {
    result = platform::pipe::BindAndListenPipe(pipe_, request_->name, kBacklog, OnUvConnection);
  }
  if (result != 0) {
    HB_LOG_INFO << "ipc server start:" << request_->name
                << " result:" << base::threading::UvErrorText(result);
    HandleError(result);
    return;
  }
  PostListenResult(0);
}

void IPCServerChannelImpl::OnUvConnection(uv_stream_t* server, int status) {
  auto* self = base::threading::UvHandleOwner<IPCServerChannelImpl>(AsUvHandle(server));
  if (self == nullptr || self->pipe_ == nullptr) return;
  if (status < 0) {
    self->HandleError(status);
  } else {
    self->DoAccept();
  }
}

// Only a peer of the same user becomes a channel.
void IPCServerChannelImpl::DoAccept() {
  uv_loop_t* loop = pipe_->loop;
  auto* accepted = base::threading::NewUvHandle<uv_pipe_t>(loop, nullptr);
  int result = uv_pipe_init(loop, accepted, 0);
  if (result != 0) {
    base::threading::FreeUninitializedUvHandle(AsUvHandle(accepted), loop);
    HandleError(result);
    return;
  }
  result = Accept(pipe_, accepted);
  if (result != 0) {
    base::threading::CloseUvHandle(AsUvHandle(accepted));
    HandleError(result);
    return;
  }
  uid_t uid = static_cast<uid_t>(-1);
  if (!platform::pipe::PeerHasOwnUid(accepted, &uid)) {
    HB_LOG_ERROR << "peer uid refused:" << uid;
    base::threading::CloseUvHandle(AsUvHandle(accepted));
    return;
  }
  auto request = std::make_unique<IPCClientChannel::Request>();
  request->pipe = accepted;
  auto channel = CreateIPCClientChannel(std::move(request), work_looper_, callback_looper_);
  callback_looper_->PostRunnable(
      [weak = weak_from_this(), channel]() mutable {
        if (auto self = weak.lock()) self->NotifyNewChannel(std::move(channel));
      },
      0);
}

void IPCServerChannelImpl::HandleError(int code) {
  HB_LOG_ERROR << "ipc server error:" << base::threading::UvErrorText(code);
  CloseListening();
  PostListenResult(code);
}

void IPCServerChannelImpl::CloseListening() {
  base::threading::CloseUvHandle(AsUvHandle(pipe_));
  pipe_ = nullptr;
}

void IPCServerChannelImpl::PostListenResult(int result) {
  callback_looper_->PostRunnable(
      [weak = weak_from_this(), result] {
        if (auto self = weak.lock()) self->NotifyListenResult(result);
      },
      0);
}

void IPCServerChannelImpl::NotifyListenResult(int result) {
  base::MutexLock lock(delegate_mutex_);
  if (delegate_ != nullptr) delegate_->OnListenResult(result);
}

// The channel is started before the host sees it, so its handshake time-out
// runs even if the host never sets a delegate. Without a delegate it is
// released here, which closes it.
void IPCServerChannelImpl::NotifyNewChannel(std::shared_ptr<IPCClientChannel> channel) {
  base::MutexLock lock(delegate_mutex_);
  if (delegate_ == nullptr) return;
  channel->Connect();
  delegate_->OnNewChannel(std::move(channel));
}

}  // namespace base::processing
