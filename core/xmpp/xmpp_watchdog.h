#ifndef CORE_XMPP_XMPP_WATCHDOG_H_
#define CORE_XMPP_XMPP_WATCHDOG_H_

// The watchdog of one client channel: a one-shot login timer, and after the
// login an adaptive XMPP ping heartbeat. The ping interval climbs a ladder
// while pongs come back and falls down a second one while they do not; at 0
// the heartbeat is broken. The watchdog never touches the connection: it
// sends through its handler and learns of pongs from HandleStanza.
//
// Thread safety: looper-bound. Its timers belong to the looper of the thread
// that creates it; every call, and its destruction, belong on that thread.
// On a thread without a looper the timers never start.

#include <cstdint>
#include <memory>

#include "core/xmpp/stanza.h"

namespace base::xmpp {

class XmppWatchDog {
 public:
  class Handler {
   public:
    virtual ~Handler() = default;
    virtual void OnHeartbeatBroken() = 0;
    virtual void OnAuthorizeTimeout() = 0;
    // True when the stanza was handed on for sending.
    virtual bool SendStanza(std::shared_ptr<Stanza> stanza) = 0;
  };

  // Arms the heartbeat one step up the ladder from where it stood.
  virtual void StartAliveWatch() = 0;
  // Disarms the ping timer; the interval keeps its value.
  virtual void StopAliveWatch() = 0;
  // (Re)arms the one-shot login timer.
  virtual void StartAuthorizeWatch() = 0;
  virtual void StopAuthorizeWatch() = 0;
  // Steady-clock ms of the last pong; 0 until one after StartAliveWatch.
  virtual uint64_t GetLastPongTimestamp() = 0;
  // True when the stanza was the watchdog's (a pong, a late pong, an error
  // answer to its ping, or a ping of the server) and must not reach the host.
  virtual bool HandleStanza(std::shared_ptr<Stanza> stanza) = 0;
  // Shortens the interval at once, at most once per shake gap.
  virtual void ShakeUp() = 0;
  virtual ~XmppWatchDog() = default;
};

// `handler` is not owned and must outlive the watchdog.
std::unique_ptr<XmppWatchDog> CreateXmppWatchDog(XmppWatchDog::Handler* handler);

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_WATCHDOG_H_
