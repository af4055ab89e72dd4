// Set-up time of the connection client, direct, with TLS, through SOCKS5
// (microsocks) and through HTTP CONNECT (tinyproxy), beside libcurl with
// CURLOPT_CONNECT_ONLY against the same nginx and proxies on loopback, in
// one run. Each repetition sets up kSetups connections one after another;
// figures are medians of the repetitions.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "bench/nginx_bench_main.h"
#include "core/net/connection_factory.h"
#include "core/net/net_router/proxy_setting.h"
#include "core/threading/looper_thread.h"
#include "tests/support/nginx_server.h"
#include "tests/support/peer_process.h"
#include "tests/support/proxy_peers.h"
#include "tests/support/temp_dir.h"

namespace {

// Times how long it takes to bring up a connection over four routes, once with the connection
// client and once with libcurl. main starts the proxies and stores their ports in the globals
// below, which the benchmarks read, so that must happen before any benchmark runs. The route
// travels as the benchmark argument and selects the host, port, proxy and TLS use in both
// functions. Each set-up is finished and torn down before the next begins, so the result is a
// sequential rate and not a concurrent one.
constexpr int kSetups = 100;
const std::string& kCaFile = hbbench::CaFile();
hbtest::NginxServer* s_nginx = nullptr;
uint16_t s_socks_port = 0;
uint16_t s_connect_port = 0;

// The values are passed through Arg and appear as numbers in the benchmark names, for example
// BM_Setup_Connection/2 for SOCKS5.
enum Route { kDirect = 0, kTls = 1, kSocks5 = 2, kHttpConnect = 3 };

// Turns the connection's callbacks into one future: true once the route is usable, false on a
// disconnect before that. A promise takes a single value, so each set-up needs its own delegate.
class SetupDelegate : public base::net::ConnectionDelegate {
 public:
  explicit SetupDelegate(bool tls) : tls_(tls) {}
  void OnConnected(base::net::Connection*) override {
    // With TLS the TCP connection is only half the work, so the promise waits for the handshake
    // callback.
    if (!tls_) up.set_value(true);
  }
  void OnTlsHandshakeDone(base::net::Connection*) override { up.set_value(true); }
  void OnDataSent(base::net::Connection*, unsigned long long) override {}
  void OnDataReceived(base::net::Connection*, unsigned char*, unsigned long long) override {}
  void OnDisconnected(base::net::Connection*, base::net::ConnectionErrCode) override {
    up.set_value(false);
  }
  std::promise<bool> up;

 private:
  const bool tls_;
};

// The proxy setting is shared by the whole process, so it is set before the first connection of a
// run. For the direct and TLS routes the HTTP proxy's values are still filled in, but the setting
// is disabled and they have no effect.
void UseProxy(Route route) {
  base::net::ProxyInfo info;
  info.type = route == kSocks5 ? 1 : 2;
  info.host = "127.0.0.1";
  info.port = route == kSocks5 ? s_socks_port : s_connect_port;
  base::net::ProxySetting::GetSharedInstance()->SetProxyInfo(info);
  base::net::ProxySetting::GetSharedInstance()->SetEnabled(route == kSocks5 ||
                                                           route == kHttpConnect);
}

void BM_Setup_Connection(benchmark::State& state) {
  const Route route = static_cast<Route>(state.range(0));
  UseProxy(route);
  for (auto _ : state) {
    for (int i = 0; i < kSetups; ++i) {
      SetupDelegate delegate(route == kTls);
      auto properties = std::make_shared<base::net::NetConnectionProperties>();
      properties->host = route == kTls ? "localhost" : "127.0.0.1";
      properties->port = route == kTls ? s_nginx->https_port() : s_nginx->http_port();
      properties->max_retry_times = 0;
      properties->enable_trace_log = false;
      auto connection = base::net::CreateConnection(
          route == kTls ? base::net::ConnectionType::TlsTcp : base::net::ConnectionType::Tcp,
          &delegate, properties, base::threading::LooperThread::IOLooper());
      connection->Connect();
      // Blocks until a callback fulfils the promise, which keeps the set-ups strictly one after
      // another.
      if (!delegate.up.get_future().get()) state.SkipWithError("set-up failed");
      connection->Disconnect();
      // The delegate lives on this iteration's stack, so the connection must let go of it before
      // the scope ends.
      connection->ClearDelegate();
    }
  }
  // Leaves the shared setting off, so that later benchmarks do not inherit this route's proxy.
  base::net::ProxySetting::GetSharedInstance()->SetEnabled(false);
  state.SetItemsProcessed(state.iterations() * kSetups);
}

void BM_Setup_Curl(benchmark::State& state) {
  const Route route = static_cast<Route>(state.range(0));
  const std::string url = route == kTls
                              ? "https://localhost:" + std::to_string(s_nginx->https_port()) + "/"
                              : "http://127.0.0.1:" + std::to_string(s_nginx->http_port()) + "/";
  for (auto _ : state) {
    for (int i = 0; i < kSetups; ++i) {
      // A new handle for each set-up starts with an empty connection pool, so no earlier
      // connection can be reused.
      CURL* curl = curl_easy_init();
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      // Makes perform return once the connection, including proxy negotiation and TLS, is up,
      // without sending a request.
      curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
      curl_easy_setopt(curl, CURLOPT_CAINFO, kCaFile.c_str());
      // Without the session cache each TLS set-up does a full handshake instead of resuming an
      // earlier session.
      curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
      if (route == kSocks5) {
        // The temporary string may die after this call, because libcurl copies string options.
        curl_easy_setopt(curl, CURLOPT_PROXY,
                         ("socks5://127.0.0.1:" + std::to_string(s_socks_port)).c_str());
      } else if (route == kHttpConnect) {
        curl_easy_setopt(curl, CURLOPT_PROXY,
                         ("http://127.0.0.1:" + std::to_string(s_connect_port)).c_str());
        // For a plain http URL curl would otherwise address the proxy with ordinary requests; this
        // makes it open a CONNECT tunnel.
        curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
      }
      if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl set-up failed");
      curl_easy_cleanup(curl);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSetups);
}

// One iteration is already 100 set-ups, so five repetitions make 500 per route. Real time is used
// because much of the work is waiting or runs on other threads, which this thread's CPU time would
// not show.
#define HB_SETUP_BENCH(fn)         \
  BENCHMARK(fn)                    \
      ->Iterations(1)              \
      ->Repetitions(5)             \
      ->ReportAggregatesOnly(true) \
      ->UseRealTime()              \
      ->Arg(kDirect)               \
      ->Arg(kTls)                  \
      ->Arg(kSocks5)               \
      ->Arg(kHttpConnect)

HB_SETUP_BENCH(BM_Setup_Connection);
HB_SETUP_BENCH(BM_Setup_Curl);

}  // namespace

int main(int argc, char** argv) {
  // Declared before the run so that the directory and both proxies outlive it. Destruction goes in
  // reverse: the processes first, then the directory.
  hbtest::TempDir dir;
  hbtest::PeerProcess socks, connect_proxy;
  return hbbench::RunAgainstNginx(
      argc, argv, [](hbtest::NginxServer& nginx) { nginx.WriteFile("index.html", "ok"); }, &s_nginx,
      [&](hbtest::NginxServer& nginx) {
        testing::AssertionResult started = hbtest::StartMicrosocks(socks, dir);
        // Tried only if microsocks started; otherwise the first failure is returned as it is.
        if (started) started = hbtest::StartTinyproxy(connect_proxy, dir, nginx.http_port());
        s_socks_port = socks.port();
        s_connect_port = connect_proxy.port();
        return started;
      });
}
