#ifndef CORE_PROCESSING_IPC_SERVER_CHANNEL_IMPL_H_
#define CORE_PROCESSING_IPC_SERVER_CHANNEL_IMPL_H_

// The server behind IPCServerChannel: the listening pipe and the accept
// step (the gate that admits only peers of the same user) on the work
// looper; delegate calls on the callback looper under the delegate mutex.
//
// Internal to the library. Thread safety: the public methods may be called
// from any thread; the rest runs on the work looper.

#include <uv.h>

#include <memory>
#include <string>

#include "common/include/mutex.h"
#include "common/include/support_weak_shared_from_this.h"
#include "core/processing/ipc_server_channel.h"

namespace base::processing {

namespace internal {
// Makes the next accept answer `code` instead of accepting; 0 turns it off.
void FailNextAcceptForTesting(int code);
}  // namespace internal

class IPCServerChannelImpl : public base::support_weak_shared_from_this<IPCServerChannelImpl> {
 public:
  IPCServerChannelImpl(std::unique_ptr<IPCServerChannel::Request> request,
                       std::shared_ptr<base::threading::Looper> work_looper,
                       IPCServerChannel::Delegate* delegate,
                       std::shared_ptr<base::threading::Looper> callback_looper);
  ~IPCServerChannelImpl();

  void StartListen();
  void Stop();
  const std::string& name() const { return name_; }

 private:
  static void OnUvConnection(uv_stream_t* server, int status);

  // Work looper.
  void DoListen();
  void DoAccept();
  void HandleError(int code);
  void CloseListening();

  // Callback looper.
  void NotifyListenResult(int result);
  void NotifyNewChannel(std::shared_ptr<IPCClientChannel> channel);
  void PostListenResult(int result);

  const std::string name_;
  std::unique_ptr<IPCServerChannel::Request> request_;  // full path from the first listen on
  const std::shared_ptr<base::threading::Looper> work_looper_;
  const std::shared_ptr<base::threading::Looper> callback_looper_;

  base::RecursiveMutex delegate_mutex_;
  IPCServerChannel::Delegate* delegate_ HB_GUARDED_BY(delegate_mutex_);

  // Work looper only.
  uv_pipe_t* pipe_ = nullptr;
  bool path_made_ = false;
};

}  // namespace base::processing

#endif  // CORE_PROCESSING_IPC_SERVER_CHANNEL_IMPL_H_
