#include "core/processing/ipc_client_channel_impl.h"

#include <functional>
#include <utility>

#include "common/log/logging.h"
#include "common/utils/crypto_util.h"
#include "core/processing/ipc_handshake.h"
#include "core/processing/ipc_message_impl.h"
#include "core/threading/event_loop.h"
#include "core/threading/looper_thread.h"
#include "core/threading/uv_handle.h"
#include "platform/named_pipe.h"

namespace base::processing {
namespace internal {
namespace {
std::atomic<uint64_t> s_timeout_ms{10000};
}  // namespace

uint64_t IpcTimeoutMs() { return s_timeout_ms.load(); }
void SetIpcTimeoutMsForTesting(uint64_t timeout_ms) { s_timeout_ms.store(timeout_ms); }
}  // namespace internal

namespace {

using base::threading::AsUvHandle;
using base::threading::Looper;
using State = IPCClientChannelImpl::State;

const std::string kEmpty;

// One uv_write and the bytes it writes.
struct WriteRequest {
  uv_write_t request;
  std::unique_ptr<std::vector<uint8_t>> frame;
};

IPCClientChannelImpl* OwnerOf(const void* handle) {
  return base::threading::UvHandleOwner<IPCClientChannelImpl>(
      static_cast<const uv_handle_t*>(handle));
}

std::unique_ptr<IPCClientChannel::Request> WithPipePrefix(
    std::unique_ptr<IPCClientChannel::Request> request) {
  if (!request) request = std::make_unique<IPCClientChannel::Request>();
  if (!request->name.empty()) request->name = platform::pipe::kPipePrefix + request->name;
  return request;
}

size_t BodySize(IPCMessage& message) {
  if (auto* impl = dynamic_cast<IPCMessageImpl*>(&message)) return impl->body_size();
  return message.Encode()->size() - IPCMessageImpl::kHeaderSize;
}

}  // namespace

IPCClientChannelImpl::IPCClientChannelImpl(std::unique_ptr<IPCClientChannel::Request> request,
                                           std::shared_ptr<Looper> work_looper,
                                           std::shared_ptr<Looper> callback_looper)
    : accepting_(request && request->pipe != nullptr),
      name_(request ? request->name : std::string()),
      request_(WithPipePrefix(std::move(request))),
      work_looper_(std::move(work_looper)),
      callback_looper_(std::move(callback_looper)),
      auth_token_(accepting_ ? util::crypto::RandomBytes(12) : std::string()) {
  if (accepting_) pipe_ = reinterpret_cast<uv_pipe_t*>(request_->pipe);
}

IPCClientChannelImpl::~IPCClientChannelImpl() = default;

const std::string& IPCClientChannelImpl::auth_token() {
  if (accepting_) return auth_token_;
  std::lock_guard<std::mutex> lock(state_.mutex());
  return state_.CurrentStateUnsafe() >= State::kAuthSent ? auth_token_ : kEmpty;
}

void IPCClientChannelImpl::SetDelegate(IPCClientChannel::Delegate* delegate) {
  base::MutexLock lock(delegate_mutex_);
  delegate_ = delegate;
}

void IPCClientChannelImpl::Connect() {
  if (!base::threading::HasEventLoop(work_looper_.get())) {
    // No loop will ever run the connect: fail here, as a failed connect does.
    HB_LOG_ERROR << "work looper has no event loop";
    closed_.store(true);
    PostToDelegate(&IPCClientChannelImpl::NotifyDisconnected);
    return;
  }
  work_looper_->RunOrPost([self = shared_from_this()] { self->DoConnect(); });
}

void IPCClientChannelImpl::Disconnect() {
  {
    base::MutexLock lock(delegate_mutex_);
    delegate_ = nullptr;
  }
  closed_.store(true);
  work_looper_->RunOrPost([self = shared_from_this()] {
    self->finished_ = true;
    self->Close();
  });
}

bool IPCClientChannelImpl::Send(std::shared_ptr<IPCMessage> message,
                                IPCClientChannel::ReplyCallback callback,
                                std::shared_ptr<Looper> looper) {
  if (!message) return false;
  if (closed_.load()) {
    HB_LOG_WARNING << "uv_pipe is null";
    return false;
  }
  State state = state_.CurrentState();
  if (state != State::kComplete) {
    HB_LOG_WARNING << "hand shake is not complete:" << static_cast<uint32_t>(state);
    return false;
  }
  size_t body_size = BodySize(*message);
  if (body_size > IPCMessageImpl::kMessageBodyCap) {
    HB_LOG_WARNING << "send body too large:" << body_size;
    return false;
  }
  auto info = std::make_shared<SendInfo>();
  info->message = std::move(message);
  info->callback = std::move(callback);
  info->looper = looper ? std::move(looper) : base::threading::LooperThread::MainLooper();
  return work_looper_->PostRunnable([self = shared_from_this(), info] { self->DoSend(info); }, 0) !=
         0;
}

// ---- Connecting and reading ----

void IPCClientChannelImpl::DoConnect() {
  if (finished_) return;
  uv_loop_t* loop = base::threading::EventLoopOf(work_looper_.get());
  if (loop == nullptr) {
    HandleError(UV_EINVAL);
    return;
  }
  StartHandshakeTimer();
  if (accepting_) {
    StartAccepted();
  } else if (pipe_ == nullptr) {
    OpenConnectingPipe(loop);
  }
}

void IPCClientChannelImpl::OpenConnectingPipe(uv_loop_t* loop) {
  pipe_ = base::threading::NewUvHandle<uv_pipe_t>(loop, shared_from_this());
  int result = uv_pipe_init(loop, pipe_, 0);
  if (result != 0) {
    base::threading::FreeUninitializedUvHandle(AsUvHandle(pipe_), loop);
    pipe_ = nullptr;
    HandleError(result);
    return;
  }
  auto* request = new uv_connect_t;
  result = platform::pipe::ConnectPipe(request, pipe_, request_->name, OnUvConnect);
  if (result != 0) {
    delete request;
    HandleError(result);
  }
}

void IPCClientChannelImpl::OnUvConnect(uv_connect_t* request, int status) {
  IPCClientChannelImpl* self = OwnerOf(request->handle);
  delete request;
  if (self == nullptr || self->finished_) return;
  if (status != 0) {
    self->HandleError(status);
    return;
  }
  if (!self->PeerIsOwnUser()) return;
  self->StartReading();
  if (self->finished_) return;
  self->SendHandshakeFrame(handshake::MakeHello());
  self->state_.SetState(State::kNegotiated);
}

void IPCClientChannelImpl::StartAccepted() {
  base::threading::SetUvHandleOwner(AsUvHandle(pipe_), shared_from_this());
  if (!PeerIsOwnUser()) return;
  StartReading();
}

bool IPCClientChannelImpl::PeerIsOwnUser() {
  uid_t uid = static_cast<uid_t>(-1);
  if (platform::pipe::PeerHasOwnUid(pipe_, &uid)) return true;
  HB_LOG_ERROR << "peer uid refused:" << uid;
  HandleError(UV_EOF);
  return false;
}

void IPCClientChannelImpl::StartReading() {
  int result = uv_read_start(reinterpret_cast<uv_stream_t*>(pipe_), OnUvAlloc, OnUvRead);
  if (result != 0) HandleError(result);
}

void IPCClientChannelImpl::StartHandshakeTimer() {
  handshake_timer_ = base::threading::CreateTimer(work_looper_, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->finished_ || self->state_.IsInState(State::kComplete)) return;
    HB_LOG_ERROR << "hand shake timeout:" << static_cast<uint32_t>(self->state_.CurrentState());
    self->HandleError(UV_EOF);
  });
  handshake_timer_->Start(internal::IpcTimeoutMs(), false);
}

void IPCClientChannelImpl::OnUvAlloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buffer) {
  IPCClientChannelImpl* self = OwnerOf(handle);
  self->read_buffer_.resize(suggested);
  *buffer = uv_buf_init(self->read_buffer_.data(), static_cast<unsigned int>(suggested));
}

void IPCClientChannelImpl::OnUvRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buffer) {
  IPCClientChannelImpl* self = OwnerOf(stream);
  if (self == nullptr || self->finished_) return;
  if (nread == 0) {
    HB_LOG_INFO << "nread = 0";
  } else if (nread < 0) {
    self->HandleError(static_cast<int>(nread));
  } else {
    self->HandleRead(buffer->base, static_cast<size_t>(nread));
  }
}

// Every whole frame of a read is taken: the handshake's one by one, then,
// once complete, the rest as messages. The buffer is compacted once.
void IPCClientChannelImpl::HandleRead(const char* data, size_t length) {
  if (finished_) return;
  receive_buffer_.append(data, length);
  size_t offset = 0;
  if (!TakeHandshakeFrames(&offset)) return;
  if (state_.IsInState(State::kComplete)) TakeMessageFrames(&offset);
  if (finished_) return;
  receive_buffer_.erase(0, offset);
  if (state_.IsInState(State::kComplete)) DoSendFromMap();
}

bool IPCClientChannelImpl::TakeHandshakeFrames(size_t* offset) {
  while (!state_.IsInState(State::kComplete)) {
    bool too_large = false;
    auto frame = IPCMessageImpl::DecodeAt(receive_buffer_, offset,
                                          IPCMessageImpl::kHandshakeBodyCap, &too_large);
    if (!frame) {
      if (too_large) HandleError(UV_EOF);
      return !too_large;
    }
    RunHandshakeStep(*frame);
    if (finished_) return false;
  }
  return true;
}

void IPCClientChannelImpl::TakeMessageFrames(size_t* offset) {
  for (;;) {
    bool too_large = false;
    auto frame = IPCMessageImpl::DecodeAt(receive_buffer_, offset, IPCMessageImpl::kMessageBodyCap,
                                          &too_large);
    if (!frame) {
      if (too_large) HandleError(UV_EOF);
      return;
    }
    if (frame->is_reply()) {
      HandleReply(std::move(frame));
    } else {
      PostToDelegate([frame](IPCClientChannelImpl* self) { self->NotifyMessage(frame); });
    }
  }
}

// ---- Handshake ----

void IPCClientChannelImpl::RunHandshakeStep(IPCMessage& frame) {
  State state = state_.CurrentState();
  if (accepting_) {
    if (state == State::kNone) ReplyClientNegotiation(frame);
    if (state == State::kNegotiated) ReplyAuthResult(frame);
    return;
  }
  if (state == State::kNegotiated) StartClientAuth(frame);
  if (state == State::kAuthSent) Complete();
}

void IPCClientChannelImpl::StartClientAuth(IPCMessage& frame) {
  uint8_t version = frame.ReadByte();
  if (version != handshake::kVersion) {
    HB_LOG_ERROR << "un support ver:" << static_cast<char>(version);
    HandleError(UV_EOF);
    return;
  }
  uint8_t encryption = frame.ReadByte();
  if ((encryption & handshake::kEncryptionAesCtr) == 0) {
    HB_LOG_ERROR << "un support enc type:" << static_cast<char>(encryption);
    HandleError(UV_EOF);
    return;
  }
  std::string challenge = frame.ReadString();
  auto cipher_text = handshake::ApplyContentCipher(challenge);
  if (!cipher_text) {
    HB_LOG_ERROR << "content key is not set";
    HandleError(UV_EOF);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(state_.mutex());
    auth_token_ = std::move(challenge);
    state_.SetStateUnsafe(State::kAuthSent);
  }
  SendHandshakeFrame(handshake::MakeAuth(*cipher_text));
}

void IPCClientChannelImpl::ReplyClientNegotiation(IPCMessage& frame) {
  uint8_t version = frame.ReadByte();
  if (version != handshake::kVersion) {
    HB_LOG_WARNING << "not support handshake ver:" << static_cast<char>(version);
    HandleError(UV_EOF);
    return;
  }
  uint8_t offered = frame.ReadByte();
  uint8_t chosen = offered & handshake::kSupportedEncryptions;
  if (chosen == 0) {
    HB_LOG_WARNING << "not support handshake enc type:" << static_cast<char>(offered);
    HandleError(UV_EOF);
    return;
  }
  SendHandshakeFrame(handshake::MakeNegotiation(chosen, auth_token_));
  state_.SetState(State::kNegotiated);
}

// Frames of another version or encryption are ignored, not failed.
void IPCClientChannelImpl::ReplyAuthResult(IPCMessage& frame) {
  if (frame.ReadByte() != handshake::kVersion) return;
  uint8_t encryption = frame.ReadByte();
  if (encryption != handshake::kEncryptionAesCtr) return;
  auto plain_text = handshake::ApplyContentCipher(frame.ReadString());
  if (!plain_text) {
    HB_LOG_ERROR << "content key is not set";
    HandleError(UV_EOF);
    return;
  }
  if (*plain_text != auth_token_) {
    HB_LOG_ERROR << "enc error:";
    HandleError(UV_EOF);
    return;
  }
  SendHandshakeFrame(handshake::MakeResult(encryption));
  Complete();
}

void IPCClientChannelImpl::Complete() {
  state_.SetState(State::kComplete);
  handshake_timer_.reset();
  PostToDelegate(&IPCClientChannelImpl::NotifyConnected);
}

// ---- Sending and replies ----

void IPCClientChannelImpl::SendHandshakeFrame(std::shared_ptr<IPCMessage> frame) {
  auto info = std::make_shared<SendInfo>();
  info->message = std::move(frame);
  DoSend(std::move(info));
}

void IPCClientChannelImpl::DoSend(std::shared_ptr<SendInfo> info) {
  if (pipe_ == nullptr || finished_) {
    HB_LOG_WARNING << "uv_pipe is null";
    if (info->callback) PostReply(*info, nullptr);
    return;
  }
  send_queue_.push_back(std::move(info));
  DoSendFromMap();
}

// Writes the oldest queued message; the next goes when a write completes,
// a read ends or another is queued.
void IPCClientChannelImpl::DoSendFromMap() {
  if (send_queue_.empty()) return;
  if (pipe_ == nullptr) {
    HB_LOG_WARNING << "uv_pipe is null,may be disconnect or not connect";
    return;
  }
  if (!uv_is_writable(reinterpret_cast<uv_stream_t*>(pipe_))) return;
  std::shared_ptr<SendInfo> info = std::move(send_queue_.front());
  send_queue_.pop_front();
  DoWrite(*info->message);
  if (info->callback) AwaitReply(std::move(info));
}

void IPCClientChannelImpl::AwaitReply(std::shared_ptr<SendInfo> info) {
  const uint32_t id = info->message->id();
  info->timer = base::threading::CreateTimer(work_looper_, [weak = weak_from_this(), id] {
    if (auto self = weak.lock()) self->HandleTimeout(id);
  });
  info->timer->Start(internal::IpcTimeoutMs(), false);
  auto [slot, inserted] = pending_replies_.try_emplace(id, info);
  if (!inserted) {
    // Displaced by a request with the same explicit id: it gets its answer now.
    slot->second->timer.reset();
    PostReply(*slot->second, nullptr);
    slot->second = std::move(info);
  }
}

void IPCClientChannelImpl::DoWrite(IPCMessage& message) {
  auto* write = new WriteRequest{};
  write->frame = message.Encode();
  write->request.data = write;
  uv_buf_t buffer = uv_buf_init(reinterpret_cast<char*>(write->frame->data()),
                                static_cast<unsigned int>(write->frame->size()));
  int result =
      uv_write(&write->request, reinterpret_cast<uv_stream_t*>(pipe_), &buffer, 1, OnUvWrite);
  if (result != 0) {
    delete write;
    HandleError(result);
  }
}

void IPCClientChannelImpl::OnUvWrite(uv_write_t* request, int status) {
  IPCClientChannelImpl* self = OwnerOf(request->handle);
  delete static_cast<WriteRequest*>(request->data);
  if (self == nullptr || self->finished_) return;
  if (status < 0) {
    self->HandleError(status);
  } else {
    self->DoSendFromMap();
  }
}

void IPCClientChannelImpl::HandleReply(std::shared_ptr<IPCMessage> reply) {
  auto entry = pending_replies_.find(reply->id());
  if (entry == pending_replies_.end()) return;  // never sent, timed out, or unawaited
  std::shared_ptr<SendInfo> info = std::move(entry->second);
  pending_replies_.erase(entry);
  info->timer.reset();
  PostReply(*info, std::move(reply));
}

void IPCClientChannelImpl::HandleTimeout(uint32_t id) {
  auto entry = pending_replies_.find(id);
  if (entry == pending_replies_.end()) return;
  std::shared_ptr<SendInfo> info = std::move(entry->second);
  pending_replies_.erase(entry);
  info->timer.reset();
  PostReply(*info, nullptr);
}

// The task carries the message, callback and reply, not the entry: its
// timer stays on the work looper.
void IPCClientChannelImpl::PostReply(const SendInfo& info, std::shared_ptr<IPCMessage> reply) {
  info.looper->RunOrPost([weak = weak_from_this(), message = info.message, callback = info.callback,
                          reply = std::move(reply)] {
    auto self = weak.lock();
    if (!self || self->released_.load()) return;
    callback(message.get(), reply);
  });
}

// ---- Failure and close ----

void IPCClientChannelImpl::HandleError(int code) {
  if (finished_) return;
  finished_ = true;
  closed_.store(true);
  if (code != UV_EOF) {
    HB_LOG_ERROR << auth_token_ << "Socket error:" << base::threading::UvErrorText(code);
  }
  Close();
  PostToDelegate(&IPCClientChannelImpl::NotifyDisconnected);
}

// Queued sends get their empty reply now; written requests keep their
// time-outs.
void IPCClientChannelImpl::Close() {
  base::threading::CloseUvHandle(AsUvHandle(pipe_));
  pipe_ = nullptr;
  handshake_timer_.reset();
  std::deque<std::shared_ptr<SendInfo>> queued;
  queued.swap(send_queue_);
  for (const auto& info : queued) {
    if (info->callback) PostReply(*info, nullptr);
  }
}

// ---- Delegate ----

template <typename Call>
void IPCClientChannelImpl::PostToDelegate(Call call) {
  callback_looper_->PostRunnable(
      [weak = weak_from_this(), call] {
        if (auto self = weak.lock()) std::invoke(call, self.get());
      },
      0);
}

void IPCClientChannelImpl::NotifyConnected() {
  base::MutexLock lock(delegate_mutex_);
  if (delegate_ != nullptr) delegate_->OnConnected(owner_);
}

void IPCClientChannelImpl::NotifyMessage(std::shared_ptr<IPCMessage> message) {
  base::MutexLock lock(delegate_mutex_);
  if (delegate_ != nullptr) delegate_->OnMessage(owner_, std::move(message));
}

void IPCClientChannelImpl::NotifyDisconnected() {
  base::MutexLock lock(delegate_mutex_);
  if (delegate_ != nullptr) delegate_->OnDisconnected(owner_);
}

}  // namespace base::processing
