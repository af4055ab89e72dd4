#include "examples/xmpp_step.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/include/mutex.h"
#include "common/include/thread_annotations.h"
#include "common/log/log.h"
#include "core/threading/looper_thread.h"
#include "core/xmpp/stanza.h"
#include "core/xmpp/xmpp_channel_client.h"
#include "examples/main_thread_pump.h"

namespace example {
namespace {

using base::threading::LooperThread;
using base::xmpp::Stanza;
using base::xmpp::XmppState;

constexpr int kTlsTcp = 3;  // STARTTLS required

// What the channels' traffic showed of compression, from the log's
// received-traffic lines (the channel keeps no flag of its own).
std::atomic<bool> s_compression_offered{false};
std::atomic<bool> s_compressed{false};

void WatchForCompression() {
  static std::once_flag once;
  std::call_once(once, [] {
    base::log::AddLogPreInterceptorFunction([](const base::log::LogInfo& info) {
      if (info.message.find("On Xmpp Received") == std::string::npos) return false;
      if (info.message.find("http://jabber.org/features/compress") != std::string::npos) {
        s_compression_offered.store(true);
      }
      if (info.message.find("<compressed") != std::string::npos) s_compressed.store(true);
      return false;
    });
  });
}

// The ranges of the channel's error codes in words.
std::string XmppErrorText(int code) {
  if (code == 1) return "logged out by the host";
  if (code >= 100 && code <= 125) return "stream error from the server";
  if (code == 999) return "undefined stream error";
  switch (code) {
    case 200:
      return "transport failed (refused, lost or unreachable)";
    case 201:
      return "connection refused";
    case 203:
      return "heartbeat broken";
    case 204:
      return "connect timed out";
    case 205:
      return "DNS lookup timed out";
    case 206:
      return "login timed out";
    case 207:
      return "transport failed";
    case 249:
      return "send failed";
    case 300:
      return "TLS failed";
    case 301:
      return "no usable SASL mechanism";
    default:
      break;
  }
  if (code >= 251 && code <= 259) return "stream compression failed";
  if (code >= 302 && code <= 339) return "SASL login refused (user or password)";
  if (code >= 340 && code <= 349) return "resource binding failed";
  if (code >= 350 && code <= 359) return "session failed";
  return "error";
}

// One logged-in user: its channel (io looper only) and what it heard.
class XmppUser : public base::xmpp::XmppChannelClient::Delegate {
 public:
  explicit XmppUser(const XmppAccount& account) : account_(account) {}

  // On the io looper.
  void Connect(const SessionContext& context) {
    channel_ = base::xmpp::CreateXmppClient(context.xmpp_host, context.xmpp_port, this, nullptr,
                                            nullptr, kTlsTcp, nullptr);
    if (!channel_->Connect(account_.jid, account_.password)) {
      ended_.store(true);
      WakeMainThread();
    }
  }
  bool Send(const std::string& to, const std::string& body) {
    auto message = std::make_shared<Stanza>("message", "");
    message->SetTo(to);
    message->SetType("chat");
    message->AddNewChild("body", body);
    return channel_->SendStanza(message);
  }
  void LogOut() {
    if (channel_) channel_->Disconnect();
  }
  void Release() {
    if (!channel_) return;
    channel_->ClearDelegate();
    channel_.reset();
  }

  void OnStateChanged(XmppState state) override {
    if (state == XmppState::Connected) {
      base::MutexLock lock(mutex_);
      bound_jid_ = channel_->GetJabberId().Full();
      connected_.store(true);
      WakeMainThread();
    } else if (state == XmppState::Disconnected) {
      base::MutexLock lock(mutex_);
      const int code = static_cast<int>(channel_->GetLastErrorCode());
      const std::string message = channel_->GetLastErrorMessage();
      error_ = std::to_string(code) + " " + XmppErrorText(code) +
               (message.empty() ? "" : ": " + message);
      ended_.store(true);
      WakeMainThread();
    }
  }
  void OnStanzaReceived(std::shared_ptr<Stanza> stanza) override {
    if (stanza->Name() != "message") return;
    std::string body = stanza->FindChildCData("body");
    if (body.empty()) return;
    base::MutexLock lock(mutex_);
    messages_.push_back({stanza->From(), body});
    WakeMainThread();
  }

  // Any thread.
  bool connected() const { return connected_.load(); }
  bool ended() const { return ended_.load(); }
  std::string bound_jid() const {
    base::MutexLock lock(mutex_);
    return bound_jid_;
  }
  std::string error() const {
    base::MutexLock lock(mutex_);
    return error_.empty() ? "the connection did not start" : error_;
  }
  std::optional<std::pair<std::string, std::string>> first_message() const {
    base::MutexLock lock(mutex_);
    if (messages_.empty()) return std::nullopt;
    return messages_.front();
  }

 private:
  const XmppAccount account_;
  std::unique_ptr<base::xmpp::XmppChannelClient> channel_;
  mutable base::Mutex mutex_;
  std::string bound_jid_ HB_GUARDED_BY(mutex_);
  std::string error_ HB_GUARDED_BY(mutex_);
  std::vector<std::pair<std::string, std::string>> messages_ HB_GUARDED_BY(mutex_);  // from, body
  std::atomic<bool> connected_{false};
  std::atomic<bool> ended_{false};
};

std::string LoginFailure(const XmppUser& user, const XmppAccount& account) {
  if (user.connected()) return "";
  return account.jid + " did not log in: " + (user.ended() ? user.error() : "no answer");
}

// Both users exchange one message each way; empty on success, else why not.
std::string Converse(XmppUser& first, XmppUser& second) {
  const auto io = LooperThread::IOLooper();
  const std::string question = "hello from the example host's first client";
  bool sent = false;
  RunOnLooper(io, [&] { sent = first.Send(second.bound_jid(), question); });
  if (!sent) return "the first client could not send";
  if (!PumpUntil([&] { return second.first_message().has_value(); }, kStepWait)) {
    return "the message did not arrive";
  }
  auto heard = *second.first_message();
  RunOnLooper(io, [&] { sent = second.Send(heard.first, "got it: " + heard.second); });
  if (!sent) return "the second client could not answer";
  if (!PumpUntil([&] { return first.first_message().has_value(); }, kStepWait)) {
    return "the answer did not arrive";
  }
  return "";
}

std::string CompressionText() {
  if (s_compressed.load()) return "compressed stream";
  return s_compression_offered.load() ? "compression offered, not used" : "no compression offered";
}

}  // namespace

StepResult ExchangeXmppMessages(const SessionContext& context) {
  if (context.xmpp_host.empty()) return StepResult::Failed("no XMPP server");
  WatchForCompression();
  const auto io = LooperThread::IOLooper();
  XmppUser first(context.first);
  XmppUser second(context.second);
  RunOnLooper(io, [&] {
    first.Connect(context);
    second.Connect(context);
  });
  PumpUntil(
      [&] {
        return (first.connected() || first.ended()) && (second.connected() || second.ended());
      },
      kStepWait);
  std::string failure = LoginFailure(first, context.first);
  if (failure.empty()) failure = LoginFailure(second, context.second);
  if (failure.empty()) failure = Converse(first, second);
  const std::string first_jid = first.bound_jid();
  const std::string second_jid = second.bound_jid();

  RunOnLooper(io, [&] {
    first.LogOut();
    second.LogOut();
  });
  bool logged_out = PumpUntil([&] { return first.ended() && second.ended(); }, kStepWait);
  RunOnLooper(io, [&] {
    first.Release();
    second.Release();
  });
  if (!failure.empty()) return StepResult::Failed(failure);
  if (!logged_out) return StepResult::Failed("the clients did not log out");
  return StepResult::Ok(first_jid + " and " + second_jid +
                        " logged in (STARTTLS, SASL, resource bound, " + CompressionText() +
                        "), exchanged a message and its answer, and logged out");
}

}  // namespace example
