/*
 * Runs the ping heartbeat and the login time-out as two one-shot timers. Each ping expiry first
 * steps the interval down if the last ping is still unanswered, then sends a new ping and rearms
 * itself. HandleStanza clears the outstanding mark and steps the interval up when the matching
 * pong comes. Timers and stanzas thus meet in plain fields that no lock guards, which holds only
 * while everything stays on one looper thread.
 */
#include "core/xmpp/xmpp_watchdog_impl.h"

#include <atomic>

#include "common/log/logging.h"
#include "common/utils/crypto_util.h"
#include "common/utils/time_util.h"
#include "core/xmpp/xmpp_constants.h"

namespace base::xmpp {
namespace {

// Shared by every watchdog of the process, so no two pings share a number.
std::atomic<uint64_t> g_ping_counter{1000};

uint64_t Now() { return util::time::GetTickTimestampMsec(); }

}  // namespace

std::unique_ptr<XmppWatchDog> CreateXmppWatchDog(XmppWatchDog::Handler* handler) {
  return std::make_unique<XmppWatchDogImpl>(handler);
}

XmppWatchDogImpl::XmppWatchDogImpl(Handler* handler)
    : settings_(internal::GetWatchDogSettings()),
      handler_(handler),
      ping_id_prefix_(util::crypto::RandomBytes(4) + "_ping:"),
      authorize_timer_(base::threading::CreateTimer([this] { OnAuthorizeTimer(); })),
      ping_timer_(base::threading::CreateTimer([this] { OnPingTimer(); })) {}

XmppWatchDogImpl::~XmppWatchDogImpl() {
  // Both callbacks capture this, so the timers are stopped and released before the other members
  // go.
  authorize_timer_->Stop();
  ping_timer_->Stop();
  authorize_timer_.reset();
  ping_timer_.reset();
}

void XmppWatchDogImpl::StartAliveWatch() {
  HB_LOG_CP << "Start alive watch.";
  last_pong_tick_ = 0;
  ping_outstanding_ = false;
  // From the initial 0 this gives 8000 with the default ladder; a second start goes on to 13000.
  // The first ping leaves only when that time has passed.
  interval_ms_ = internal::StepUp(settings_.up_ladder, interval_ms_);
  ping_timer_->Start(interval_ms_, false);
}

void XmppWatchDogImpl::StopAliveWatch() {
  HB_LOG_CP << "Stop alive watch!";
  ping_timer_->Stop();
}

void XmppWatchDogImpl::StartAuthorizeWatch() {
  HB_LOG_CP << "Start auth watch.";
  authorize_timer_->Start(settings_.authorize_timeout_ms, false);
}

void XmppWatchDogImpl::StopAuthorizeWatch() { authorize_timer_->Stop(); }

void XmppWatchDogImpl::OnAuthorizeTimer() {
  HB_LOG_ERROR << "Authorize time out!";
  if (handler_) handler_->OnAuthorizeTimeout();
}

void XmppWatchDogImpl::OnPingTimer() {
  // Still set means that no pong came for the last ping, or that ShakeUp set it. With the default
  // ladders and no pongs, a heartbeat at 8000 sends its first ping unchanged, then steps to 7000,
  // 3000 and 0, so it is broken 18 seconds after that ping.
  if (ping_outstanding_) {
    interval_ms_ = internal::StepDown(settings_.down_ladder, interval_ms_);
  } else {
    ping_outstanding_ = true;
  }
  if (interval_ms_ == 0) {
    HB_LOG_ERROR << "Ping pong heart broken!";
    // The timer is left unarmed, so one break is reported once; a later StartAliveWatch climbs
    // from 0 again.
    if (handler_) handler_->OnHeartbeatBroken();
    return;
  }
  if (SendPing()) {
    last_ping_tick_ = Now();
    HB_LOG_CP << "Start ping[" << ping_id_ << "], interval value is " << interval_ms_ << " ms.";
  }
  // A refused ping counts as unanswered: the next expiry steps down, so a
  // stream whose sends fail still ends instead of losing its heartbeat.
  ping_timer_->Start(interval_ms_, false);
}

bool XmppWatchDogImpl::SendPing() {
  if (!handler_) return false;
  auto ping = std::make_shared<Stanza>();
  ping->SetType(kTypeGet);
  ping->SetName(kStanzaIq);
  ping->AddNewChildWithXmlns("ping", kXmlnsPing);
  // Replaced before the send, even if the send is refused; from here on a pong with the former id
  // counts as late.
  ping_id_ = ping_id_prefix_ + std::to_string(g_ping_counter.fetch_add(1) + 1);
  ping->AddAttribute(kAttrId, ping_id_);
  return handler_->SendStanza(std::move(ping));
}

bool XmppWatchDogImpl::HandleStanza(std::shared_ptr<Stanza> stanza) {
  if (!stanza) return false;
  auto ping = stanza->FindChild("ping");
  const bool has_ping = ping && ping->Xmlns() == kXmlnsPing;
  const bool is_iq = stanza->Name() == kStanzaIq;
  const std::string& type = stanza->Type();
  const std::string& id = stanza->Id();
  const bool answers_last_ping = !ping_id_.empty() && id == ping_id_ && (is_iq || has_ping);

  if (type == kTypeResult) {
    // Servers answer with an empty result as often as with an echo.
    if (answers_last_ping) {
      OnPong(id);
      return true;
    }
    // A late pong is swallowed but leaves the outstanding mark and the interval alone, so only an
    // answer to the newest ping keeps the heartbeat up.
    if (has_ping || (is_iq && IsEarlierPingId(id))) {
      HB_LOG_ERROR << "Received pre pong[" << id << "]";
      return true;
    }
    return false;
  }
  if (type == kTypeError && answers_last_ping) return true;
  if (!has_ping) return false;
  if (type == kTypeGet) AnswerServerPing(*stanza);
  return true;
}

void XmppWatchDogImpl::OnPong(const std::string& id) {
  uint64_t now = Now();
  HB_LOG_CP << "Received pong[" << id << "], RTT is " << (now - last_ping_tick_) << " ms.";
  last_pong_tick_ = now;
  ping_outstanding_ = false;
  // The running timer is not touched; the new interval applies from its next expiry.
  interval_ms_ = internal::StepUp(settings_.up_ladder, interval_ms_);
}

bool XmppWatchDogImpl::IsEarlierPingId(const std::string& id) const {
  return id != ping_id_ && id.size() > ping_id_prefix_.size() && id.starts_with(ping_id_prefix_);
}

// A server that pings its clients drops one that never answers.
void XmppWatchDogImpl::AnswerServerPing(const Stanza& ping) {
  if (!handler_) return;
  auto reply = std::make_shared<Stanza>(kStanzaIq, "");
  reply->SetType(kTypeResult);
  if (!ping.Id().empty()) reply->SetId(ping.Id());
  if (!ping.From().empty()) reply->SetTo(ping.From());
  handler_->SendStanza(std::move(reply));
}

void XmppWatchDogImpl::ShakeUp() {
  if (Now() < last_shake_tick_ + settings_.shake_gap_ms) return;
  // Counts as an unanswered ping, so without a pong to the last one the next expiry steps down
  // once more: 75000 becomes 55000 here and 25000 there.
  ping_outstanding_ = true;
  interval_ms_ = internal::StepDown(settings_.down_ladder, interval_ms_);
  HB_LOG_INFO << "Shake heartbeat when tcp congestion"
              << "\xEF\xBC\x3F"
              << "pingpong_timeout = " << interval_ms_;
  last_shake_tick_ = Now();
}

}  // namespace base::xmpp
