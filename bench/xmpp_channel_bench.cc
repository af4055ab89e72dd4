// The XMPP client channel beside libstrophe against one prosody on loopback,
// in the same run: login time (STARTTLS with the test CA's certificate
// verified, SASL PLAIN, bind; the channel also asks for the session that
// prosody marks optional, which libstrophe skips) and message round trips
// per second (a 1 KiB message to the account's own full identifier and
// back, one at a time). Both clients log in to the same server with the
// same account and mechanism (prosody offers only PLAIN here), over
// OpenSSL 3 with its default protocol range, and neither logs. Then the
// channel's pipeline cost per 1 KiB stanza against a scripted peer that
// echoes what it receives, with stream compression off and on: each
// iteration sends a window of stanzas and waits until all have come back.
// Figures are medians of the repetitions; the CPU column counts only the
// benchmark's thread, not the channel's looper.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strophe.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "common/log/log.h"
#include "core/threading/looper_thread.h"
#include "core/xmpp/xmpp_channel_client.h"
#include "tests/core/xmpp/xmpp_scripted_server.h"
#include "tests/support/prosody_server.h"

namespace {

using base::threading::LooperThread;
using base::xmpp::Stanza;
using base::xmpp::XmppChannelClient;
using base::xmpp::XmppState;
using Clock = std::chrono::steady_clock;

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "bench-Pa55";
constexpr char kJid[] = "alice@localhost/bench";
constexpr int kTlsTcp = 3;
constexpr int kTcp = 1;
constexpr size_t kStanzaBytes = 1024;
constexpr int kRoundTrips = 200;
constexpr int kWindow = 64;
const std::string kCaFile = std::string(HB_TEST_CERT_DIR) + "/ca.pem";
uint16_t s_prosody_port = 0;

// Letters and spaces from a fixed sequence: text that compresses as prose
// does, not as a run of one byte.
std::string BodyText(size_t size) {
  std::string text(size, ' ');
  uint32_t x = 12345;
  for (char& c : text) {
    x = x * 1103515245u + 12345u;
    uint32_t pick = (x >> 16) % 27;
    c = pick == 26 ? ' ' : static_cast<char>('a' + pick);
  }
  return text;
}

std::shared_ptr<Stanza> Message(const std::string& to, const std::string& body) {
  auto message = std::make_shared<Stanza>("message", "");
  message->SetTo(to);
  message->SetType("chat");
  message->AddNewChild("body", body);
  return message;
}

// A message to `to` whose serialised form is kStanzaBytes long.
std::shared_ptr<Stanza> Message(const std::string& to) {
  const size_t overhead = Message(to, "x")->ToXml().size() - 1;
  return Message(to, BodyText(kStanzaBytes - overhead));
}

void OnLooper(const std::function<void()>& fn) {
  std::promise<void> done;
  LooperThread::IOLooper()->PostRunnable(
      [&] {
        fn();
        done.set_value();
      },
      0);
  done.get_future().wait();
}

// ---- This library's channel, driven on the io looper ----

class ChannelDelegate : public XmppChannelClient::Delegate {
 public:
  void OnStateChanged(XmppState state) override {
    if (on_state) on_state(state);
  }
  void OnStanzaReceived(std::shared_ptr<Stanza> stanza) override {
    if (on_stanza && stanza->Name() == "message") on_stanza();
  }
  std::function<void(XmppState)> on_state;
  std::function<void()> on_stanza;
};

// A logged-in channel; empty when the login failed.
struct Session {
  ChannelDelegate delegate;
  std::unique_ptr<XmppChannelClient> channel;

  bool LogIn(uint16_t port, int type) {
    std::promise<bool> up;
    bool told = false;
    delegate.on_state = [&](XmppState state) {
      if (!told) up.set_value(state == XmppState::Connected);
      told = true;
    };
    OnLooper([&] {
      channel = base::xmpp::CreateXmppClient("127.0.0.1", port, &delegate, nullptr, nullptr, type,
                                             nullptr);
      if (!channel->Connect(kJid, kPassword)) {
        told = true;
        up.set_value(false);
      }
    });
    bool connected = up.get_future().get();
    OnLooper([&] { delegate.on_state = nullptr; });
    return connected;
  }
  void End() {
    OnLooper([&] {
      if (!channel) return;
      channel->ClearDelegate();
      channel->Disconnect();
      channel.reset();
    });
  }
};

void BM_Login_Channel(benchmark::State& state) {
  for (auto _ : state) {
    Session session;
    const auto start = Clock::now();
    bool connected = session.LogIn(s_prosody_port, kTlsTcp);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    session.End();
    if (!connected) state.SkipWithError("login failed");
  }
}

// Sends `message` on the looper, again on every one that comes back, until
// `count` have come back.
void PingPong(Session& session, const std::shared_ptr<Stanza>& message, int count) {
  std::promise<void> done;
  int left = count;
  session.delegate.on_stanza = [&] {
    if (--left == 0) {
      done.set_value();
    } else {
      session.channel->SendStanza(message);
    }
  };
  OnLooper([&] { session.channel->SendStanza(message); });
  done.get_future().wait();
  OnLooper([&] { session.delegate.on_stanza = nullptr; });
}

void BM_RoundTrips_Channel(benchmark::State& state) {
  Session session;
  if (!session.LogIn(s_prosody_port, kTlsTcp)) {
    state.SkipWithError("login failed");
    session.End();
    return;
  }
  std::string jid;
  OnLooper([&] { jid = session.channel->GetJabberId().Full(); });
  auto message = Message(jid);
  for (auto _ : state) PingPong(session, message, kRoundTrips);
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
  session.End();
}

// ---- libstrophe on the benchmark's thread ----

struct StropheLogin {
  bool connected = false;
  bool ended = false;
};

void OnStropheConnection(xmpp_conn_t*, xmpp_conn_event_t event, int, xmpp_stream_error_t*,
                         void* userdata) {
  auto* login = static_cast<StropheLogin*>(userdata);
  if (event == XMPP_CONN_CONNECT) {
    login->connected = true;
  } else {
    login->ended = true;
  }
}

class StropheSession {
 public:
  explicit StropheSession(xmpp_ctx_t* ctx) : ctx_(ctx), conn_(xmpp_conn_new(ctx)) {
    xmpp_conn_set_flags(conn_, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    xmpp_conn_set_jid(conn_, kJid);
    xmpp_conn_set_pass(conn_, kPassword);
    xmpp_conn_set_cafile(conn_, kCaFile.c_str());
  }
  ~StropheSession() {
    if (login_.connected && !login_.ended) {
      xmpp_disconnect(conn_);
      while (!login_.ended) xmpp_run_once(ctx_, 1);
    }
    xmpp_conn_release(conn_);
  }
  StropheSession(const StropheSession&) = delete;
  StropheSession& operator=(const StropheSession&) = delete;

  bool LogIn() {
    if (xmpp_connect_client(conn_, "127.0.0.1", s_prosody_port, OnStropheConnection, &login_) !=
        XMPP_EOK) {
      return false;
    }
    while (!login_.connected && !login_.ended) xmpp_run_once(ctx_, 1);
    return login_.connected && !login_.ended;
  }
  xmpp_conn_t* conn() const { return conn_; }
  xmpp_ctx_t* ctx() const { return ctx_; }

 private:
  xmpp_ctx_t* ctx_;
  xmpp_conn_t* conn_;
  StropheLogin login_;
};

void BM_Login_Libstrophe(benchmark::State& state) {
  xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
  for (auto _ : state) {
    const auto start = Clock::now();
    auto session = std::make_unique<StropheSession>(ctx);
    bool connected = session->LogIn();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    session.reset();
    if (!connected) state.SkipWithError("login failed");
  }
  xmpp_ctx_free(ctx);
}

struct StropheTrips {
  xmpp_stanza_t* message = nullptr;
  int left = 0;
};

int OnStropheMessage(xmpp_conn_t* conn, xmpp_stanza_t*, void* userdata) {
  auto* trips = static_cast<StropheTrips*>(userdata);
  if (--trips->left > 0) xmpp_send(conn, trips->message);
  return 1;
}

void BM_RoundTrips_Libstrophe(benchmark::State& state) {
  xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
  {
    StropheSession session(ctx);
    if (!session.LogIn()) {
      state.SkipWithError("login failed");
    } else {
      const std::string jid = xmpp_conn_get_bound_jid(session.conn());
      // The same text as the channel's message, built through libstrophe.
      const std::string body = Message(jid)->FindChildCData("body");
      StropheTrips trips;
      trips.message = xmpp_message_new(ctx, "chat", jid.c_str(), nullptr);
      xmpp_message_set_body(trips.message, body.c_str());
      xmpp_handler_add(session.conn(), OnStropheMessage, nullptr, "message", nullptr, &trips);
      for (auto _ : state) {
        trips.left = kRoundTrips;
        xmpp_send(session.conn(), trips.message);
        while (trips.left > 0) xmpp_run_once(ctx, 1);
      }
      state.SetItemsProcessed(state.iterations() * kRoundTrips);
      xmpp_handler_delete(session.conn(), OnStropheMessage);
      xmpp_stanza_release(trips.message);
    }
  }
  xmpp_ctx_free(ctx);
}

// ---- The channel's pipeline against the scripted peer ----

// The scripted peer writes at once, as prosody is set to here.
void NoDelay(hbtest::ServerConnection& connection) {
  int one = 1;
  setsockopt(connection.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

void BM_Pipeline1KiB_Channel(benchmark::State& state) {
  const bool compressed = state.range(0) == 1;
  hbtest::ServerScript script;
  script.Run(NoDelay);
  if (compressed) {
    hbtest::xmpp::CompressedLogin(script, [](hbtest::xmpp::CompressedPeer& peer) { peer.Echo(); });
  } else {
    hbtest::xmpp::PlainLogin(script).Echo();
  }
  hbtest::LoopbackServer server(script);
  Session session;
  if (!session.LogIn(static_cast<uint16_t>(server.port()), kTcp)) {
    state.SkipWithError("login failed");
    session.End();
    return;
  }
  auto message = Message(hbtest::xmpp::kBoundJid);
  for (auto _ : state) {
    std::promise<void> done;
    int left = kWindow;
    session.delegate.on_stanza = [&] {
      if (--left == 0) done.set_value();
    };
    OnLooper([&] {
      for (int i = 0; i < kWindow; ++i) session.channel->SendStanza(message);
    });
    done.get_future().wait();
  }
  state.SetItemsProcessed(state.iterations() * kWindow);
  state.SetBytesProcessed(state.iterations() * kWindow * static_cast<int64_t>(kStanzaBytes));
  state.counters["per_stanza"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kWindow),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  OnLooper([&] { session.delegate.on_stanza = nullptr; });
  session.End();
}

BENCHMARK(BM_Login_Channel)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Login_Libstrophe)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTrips_Channel)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTrips_Libstrophe)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline1KiB_Channel)
    ->UseRealTime()
    ->Arg(0)
    ->Arg(1)
    ->ArgName("compressed")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("SSL_CERT_FILE", kCaFile.c_str(), 1);
  // PLAIN only, so both clients authenticate alike; replies leave at once,
  // so no delayed ACK stands in the figures.
  hbtest::ProsodyServer prosody(hbtest::ProsodyServer::Options{
      true, {"SCRAM-SHA-1", "SCRAM-SHA-1-PLUS", "SCRAM-SHA-256", "SCRAM-SHA-256-PLUS"}, false});
  prosody.AddAccount(kUser, kPassword);
  testing::AssertionResult started = prosody.Start();
  if (!started) {
    fprintf(stderr, "prosody did not start: %s\n", started.message());
    return 1;
  }
  s_prosody_port = prosody.port();
  // The traffic log is not what is measured, and libstrophe logs nothing.
  base::log::SetLogLevel(3);
  while (base::log::GetLogLevel() != 3) std::this_thread::yield();
  LooperThread::InitializeLoopers("bench");
  xmpp_initialize();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  xmpp_shutdown();
  LooperThread::UnInitializeLoopers();
  prosody.Stop();
  return 0;
}
