#ifndef CORE_PROCESSING_IPC_SERVER_CHANNEL_H_
#define CORE_PROCESSING_IPC_SERVER_CHANNEL_H_

// The listening side of the named-pipe channels: listens on "\\.\pipe\" +
// name and turns every accepted connection of a process of the same user
// into an accepting-end IPCClientChannel, already started, which it hands to
// the delegate:
//
//   auto server = CreateIPCServerChannel(std::move(request), io, &delegate, main);
//   server->StartListen();
//   ...
//   void OnNewChannel(std::shared_ptr<IPCClientChannel> channel) override {
//     channel->SetDelegate(this);  // here, or an early OnConnected is lost
//     channels_.push_back(channel);
//   }
//
// Pipe work runs on the work looper (a looper thread); delegate calls run on
// the callback looper under the server's delegate mutex, so after Stop
// returns none is running or follows. Channels handed out live on
// independently of the server.
//
// Thread safety: every method may be called from any thread.

#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "core/processing/ipc_client_channel.h"
#include "core/threading/looper.h"

namespace base::processing {

class HB_EXPORT IPCServerChannel {
 public:
  struct HB_EXPORT Request {
    Request();
    Request(const Request& other);
    Request(Request&& other) noexcept;
    ~Request();
    Request& operator=(const Request& other);
    Request& operator=(Request&& other) noexcept;

    // The pipe name without the prefix "\\.\pipe\".
    std::string name;
  };

  class HB_EXPORT Delegate {
   public:
    Delegate();
    Delegate(const Delegate& other);
    Delegate& operator=(const Delegate& other);
    virtual ~Delegate();

    // A new accepted channel, connected and waiting for the peer's hello,
    // without a delegate yet.
    virtual void OnNewChannel(std::shared_ptr<IPCClientChannel> channel) = 0;
    // 0 once listening; a negative libuv code after a failed listen or
    // accept, after which the server no longer listens.
    virtual void OnListenResult(int result) = 0;
  };

  IPCServerChannel();
  IPCServerChannel(const IPCServerChannel& other);
  IPCServerChannel& operator=(const IPCServerChannel& other);
  virtual ~IPCServerChannel();

  // Starts listening; again after a failure or Stop, on the same path.
  virtual void StartListen() = 0;
  // Drops the delegate for good and closes the listening pipe, which
  // removes its socket file.
  virtual void Stop() = 0;
  // The Request's name, without the prefix.
  virtual const std::string& name() = 0;
};

// A new server, not listening. `work_looper` must be a looper thread.
HB_EXPORT std::shared_ptr<IPCServerChannel> CreateIPCServerChannel(
    std::unique_ptr<IPCServerChannel::Request> request,
    std::shared_ptr<base::threading::Looper> work_looper, IPCServerChannel::Delegate* delegate,
    std::shared_ptr<base::threading::Looper> callback_looper);

}  // namespace base::processing

#endif  // CORE_PROCESSING_IPC_SERVER_CHANNEL_H_
