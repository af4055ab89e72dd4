/*
 * Holds the state that the timer callbacks and the stanza handling share: the current interval,
 * the id of the last ping and whether its answer is still due.
 */
#ifndef CORE_XMPP_XMPP_WATCHDOG_IMPL_H_
#define CORE_XMPP_XMPP_WATCHDOG_IMPL_H_

// The watchdog behind CreateXmppWatchDog. Looper-bound, as XmppWatchDog.

#include <cstdint>
#include <memory>
#include <string>

#include "core/threading/timer.h"
#include "core/xmpp/xmpp_watchdog.h"
#include "core/xmpp/xmpp_watchdog_internal.h"

namespace base::xmpp {

class XmppWatchDogImpl final : public XmppWatchDog {
 public:
  explicit XmppWatchDogImpl(Handler* handler);
  ~XmppWatchDogImpl() override;

  void StartAliveWatch() override;
  void StopAliveWatch() override;
  void StartAuthorizeWatch() override;
  void StopAuthorizeWatch() override;
  uint64_t GetLastPongTimestamp() override { return last_pong_tick_; }
  bool HandleStanza(std::shared_ptr<Stanza> stanza) override;
  void ShakeUp() override;

  uint64_t interval_ms() const { return interval_ms_; }
  const std::string& ping_id() const { return ping_id_; }
  const std::string& ping_id_prefix() const { return ping_id_prefix_; }

 private:
  void OnAuthorizeTimer();
  void OnPingTimer();
  bool SendPing();
  void OnPong(const std::string& id);
  void AnswerServerPing(const Stanza& ping);
  // An id of this watchdog's that is not the last ping's.
  bool IsEarlierPingId(const std::string& id) const;

  // A copy taken at creation, so a later SetWatchDogSettings reaches only watchdogs made after it.
  const internal::WatchDogSettings settings_;
  // Set when a ping falls due or by ShakeUp; cleared by the last ping's pong and by
  // StartAliveWatch.
  bool ping_outstanding_ = false;
  Handler* handler_;
  // 0 before the first start and once the heartbeat is broken; otherwise a value from either
  // ladder.
  uint64_t interval_ms_ = 0;
  uint64_t last_ping_tick_ = 0;
  uint64_t last_pong_tick_ = 0;
  std::string ping_id_prefix_;
  // Empty until the first ping; HandleStanza matches nothing against it while it is.
  std::string ping_id_;
  std::unique_ptr<base::threading::Timer> authorize_timer_;
  std::unique_ptr<base::threading::Timer> ping_timer_;
  uint64_t last_shake_tick_ = 0;
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_WATCHDOG_IMPL_H_
