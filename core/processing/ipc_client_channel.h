#ifndef CORE_PROCESSING_IPC_CLIENT_CHANNEL_H_
#define CORE_PROCESSING_IPC_CLIENT_CHANNEL_H_

// One end of a named-pipe channel between two processes of the client. The
// connecting end opens "\\.\pipe\" + name; the accepting end is made by the
// IPC server for each connection it accepts. The two ends first run a
// four-frame handshake (the connecting end returns the accepting end's
// random challenge encrypted with the content key pair that the host sets
// through util::crypto::SetContentKey, and both ends check that the peer
// runs as the same user); then they exchange messages:
//
//   auto channel = CreateIPCClientChannel(std::move(request), io, main);
//   channel->SetDelegate(&delegate);
//   channel->Connect();
//   ... once OnConnected has arrived:
//   channel->Send(request_message, [](IPCMessage* sent, std::shared_ptr<IPCMessage> reply) {
//     if (!reply) { /* no reply within 10 s */ }
//   }, looper);
//
// Pipe work runs on the work looper (a looper thread); delegate calls run on
// the callback looper under the channel's delegate mutex, so after
// SetDelegate(nullptr) or Disconnect returns none is running or follows, and
// a delegate may call back into its channel. Every failure, a failed
// handshake included, arrives once, as OnDisconnected; a closed channel is
// not reopened.
//
// Thread safety: every method may be called from any thread. Do not write to
// a message after handing it to Send: the work looper encodes it later.

#include <functional>
#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "core/processing/ipc_message.h"
#include "core/threading/looper.h"

struct uv_pipe_s;

namespace base::processing {

class HB_EXPORT IPCClientChannel {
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
    // An accepted pipe, made with NewUvHandle (core/threading/uv_handle.h)
    // on the work looper's loop, as the server's are; null for a connecting
    // end. Never owned by the Request.
    uv_pipe_s* pipe;
  };

  class HB_EXPORT Delegate {
   public:
    Delegate();
    Delegate(const Delegate& other);
    Delegate& operator=(const Delegate& other);
    virtual ~Delegate();

    // The handshake has completed on this end.
    virtual void OnConnected(IPCClientChannel* channel) = 0;
    // A frame that is not a reply, after the handshake, in arrival order.
    virtual void OnMessage(IPCClientChannel* channel, std::shared_ptr<IPCMessage> message) = 0;
    // The channel failed; the pipe is already closed. Not called after
    // Disconnect.
    virtual void OnDisconnected(IPCClientChannel* channel) = 0;
  };

  // Gets the request that was sent and its reply, or an empty reply when
  // none came within 10 s of the write or the channel closed first.
  using ReplyCallback = std::function<void(IPCMessage* request, std::shared_ptr<IPCMessage> reply)>;

  IPCClientChannel();
  IPCClientChannel(const IPCClientChannel& other);
  IPCClientChannel& operator=(const IPCClientChannel& other);
  virtual ~IPCClientChannel();

  // The handshake challenge: 24 lower-case hexadecimal characters, the same
  // on both ends once logged in; empty on a connecting end before then.
  virtual const std::string& auth_token() = 0;
  // The Request's name (empty for an accepted channel).
  virtual const std::string& name() = 0;
  // Sets or clears the delegate; nothing is owned.
  virtual void SetDelegate(Delegate* delegate) = 0;
  // Starts the channel: connects (or, accepted, starts reading) and runs
  // the handshake, which must complete within 10 s.
  virtual void Connect() = 0;
  // Drops the delegate and closes the pipe. Queued sends get their empty
  // reply at once; written requests keep their time-outs.
  virtual void Disconnect() = 0;
  // Queues a message once the handshake is complete; false before then,
  // after Disconnect or a failure, and for a body over 64 MiB. An empty
  // callback means no reply is expected. The callback runs on `looper`, or
  // on the main looper when it is empty, and only while the channel exists.
  virtual bool Send(std::shared_ptr<IPCMessage> message, ReplyCallback callback,
                    std::shared_ptr<base::threading::Looper> looper) = 0;
};

// A new channel, not yet connected, without a delegate. `work_looper` must be
// a looper thread (it owns the pipe); `callback_looper` gets the delegate
// calls.
HB_EXPORT std::shared_ptr<IPCClientChannel> CreateIPCClientChannel(
    std::unique_ptr<IPCClientChannel::Request> request,
    std::shared_ptr<base::threading::Looper> work_looper,
    std::shared_ptr<base::threading::Looper> callback_looper);

}  // namespace base::processing

#endif  // CORE_PROCESSING_IPC_CLIENT_CHANNEL_H_
