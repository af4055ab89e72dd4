#ifndef CORE_PROCESSING_IPC_CLIENT_CHANNEL_IMPL_H_
#define CORE_PROCESSING_IPC_CLIENT_CHANNEL_IMPL_H_

// The channel behind IPCClientChannel: the pipe, the handshake, the send
// queue and the replies awaited, all on the work looper; delegate calls on
// the callback looper under the delegate mutex.
//
// Internal to the library. Thread safety: the public methods may be called
// from any thread; everything else runs on the work looper.

#include <uv.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "common/include/mutex.h"
#include "common/include/state_holder.h"
#include "common/include/support_weak_shared_from_this.h"
#include "core/processing/ipc_client_channel.h"
#include "core/threading/timer.h"

namespace base::processing {

namespace internal {
// The handshake and reply time-out, 10000 ms unless a test shortens it.
uint64_t IpcTimeoutMs();
void SetIpcTimeoutMsForTesting(uint64_t timeout_ms);
}  // namespace internal

class IPCClientChannelImpl : public base::support_weak_shared_from_this<IPCClientChannelImpl> {
 public:
  enum class State : uint32_t { kNone = 0, kNegotiated = 1, kAuthSent = 2, kComplete = 3 };

  IPCClientChannelImpl(std::unique_ptr<IPCClientChannel::Request> request,
                       std::shared_ptr<base::threading::Looper> work_looper,
                       std::shared_ptr<base::threading::Looper> callback_looper);
  ~IPCClientChannelImpl();

  // The object handed to delegates; set once, before the first call.
  void SetOwner(IPCClientChannel* owner) { owner_ = owner; }
  // From now on no reply callback runs, queued, pending or already posted.
  void MarkReleased() { released_.store(true); }

  const std::string& auth_token();
  const std::string& name() const { return name_; }
  void SetDelegate(IPCClientChannel::Delegate* delegate);
  void Connect();
  void Disconnect();
  bool Send(std::shared_ptr<IPCMessage> message, IPCClientChannel::ReplyCallback callback,
            std::shared_ptr<base::threading::Looper> looper);

  // For the fuzzer: forgets the pipe (frames to send are dropped) and lets a
  // connecting end act as if its hello had gone out.
  void DetachForTesting() {
    pipe_ = nullptr;
    if (!accepting_) state_.SetState(State::kNegotiated);
  }
  // Received bytes as a read hands them over. Work looper.
  void HandleReadForTesting(const char* data, size_t length) { HandleRead(data, length); }
  State state() { return state_.CurrentState(); }

 private:
  struct SendInfo {
    std::shared_ptr<IPCMessage> message;
    IPCClientChannel::ReplyCallback callback;
    std::shared_ptr<base::threading::Looper> looper;
    std::unique_ptr<base::threading::Timer> timer;  // the reply time-out
  };

  static void OnUvConnect(uv_connect_t* request, int status);
  static void OnUvAlloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buffer);
  static void OnUvRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buffer);
  static void OnUvWrite(uv_write_t* request, int status);

  // Work looper.
  void DoConnect();
  void OpenConnectingPipe(uv_loop_t* loop);
  void StartAccepted();
  bool PeerIsOwnUser();
  void StartReading();
  void StartHandshakeTimer();
  void HandleRead(const char* data, size_t length);
  bool TakeHandshakeFrames(size_t* offset);
  void TakeMessageFrames(size_t* offset);
  void RunHandshakeStep(IPCMessage& frame);
  void StartClientAuth(IPCMessage& frame);
  void ReplyClientNegotiation(IPCMessage& frame);
  void ReplyAuthResult(IPCMessage& frame);
  void Complete();
  void HandleReply(std::shared_ptr<IPCMessage> reply);
  void SendHandshakeFrame(std::shared_ptr<IPCMessage> frame);
  void DoSend(std::shared_ptr<SendInfo> info);
  void DoSendFromMap();
  void AwaitReply(std::shared_ptr<SendInfo> info);
  void DoWrite(IPCMessage& message);
  void HandleTimeout(uint32_t id);
  void HandleError(int code);
  void Close();
  void PostReply(const SendInfo& info, std::shared_ptr<IPCMessage> reply);

  // Callback looper.
  void NotifyConnected();
  void NotifyMessage(std::shared_ptr<IPCMessage> message);
  void NotifyDisconnected();
  template <typename Call>
  void PostToDelegate(Call call);

  const bool accepting_;
  const std::string name_;
  std::unique_ptr<IPCClientChannel::Request> request_;
  const std::shared_ptr<base::threading::Looper> work_looper_;
  const std::shared_ptr<base::threading::Looper> callback_looper_;
  IPCClientChannel* owner_ = nullptr;

  base::RecursiveMutex delegate_mutex_;
  IPCClientChannel::Delegate* delegate_ HB_GUARDED_BY(delegate_mutex_) = nullptr;

  // Written on the work looper before the state reaches kAuthSent (at
  // construction on an accepting end), under the state's mutex.
  std::string auth_token_;
  base::StateHolder<State, std::mutex> state_{State::kNone};
  // Set by Disconnect or a failure: Send refuses from then on.
  std::atomic<bool> closed_{false};
  std::atomic<bool> released_{false};

  // Work looper only.
  uv_pipe_t* pipe_ = nullptr;
  bool finished_ = false;  // closed; no further error is reported
  std::vector<char> read_buffer_;
  std::string receive_buffer_;
  std::deque<std::shared_ptr<SendInfo>> send_queue_;
  std::map<uint32_t, std::shared_ptr<SendInfo>> pending_replies_;
  std::unique_ptr<base::threading::Timer> handshake_timer_;
};

}  // namespace base::processing

#endif  // CORE_PROCESSING_IPC_CLIENT_CHANNEL_IMPL_H_
