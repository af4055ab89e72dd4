// The TLS connection beside libcurl (same OpenSSL, session-id cache off),
// against one nginx on loopback in the same run: full handshakes per second
// and the bulk rate of a 100 MiB file over TLS fetched with a plain GET.
// Figures are medians of the repetitions. Both sides verify the server's
// certificate against the test CA.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <uv.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "bench/nginx_bench_main.h"
#include "core/net/tls_tcp_connection_impl.h"
#include "core/threading/looper_thread.h"
#include "tests/support/nginx_server.h"

namespace {

// 100 << 20 is 104857600 bytes. main writes the served file with this size, and the bulk
// benchmarks use it for both the short-body check and the rate.
constexpr size_t kFileBytes = 100 << 20;
constexpr int kHandshakes = 100;
const std::string& kCaFile = hbbench::CaFile();

// main passes its address to RunAgainstNginx; it must point at the running server before a
// benchmark starts, as URLs and ports are taken from it.
hbtest::NginxServer* s_nginx = nullptr;

std::string HttpsUrl(const std::string& path) {
  return "https://localhost:" + std::to_string(s_nginx->https_port()) + path;
}

// ---- This library's TLS connection, on the io looper ----

class BenchDelegate : public base::net::NetConnection::Delegate {
 public:
  base::net::TlsTcpConnectionImpl* connection = nullptr;
  std::string request;  // sent once TLS is up; empty: none
  uint64_t received = 0;
  // Each promise can be fulfilled once, so a delegate serves a single connection.
  std::promise<void> tls_up;
  std::promise<void> ended;

  // Connecting does not start TLS by itself; this call leads on to OnTlsHandshaked, which sends
  // the request.
  void OnConnected() override { connection->TlsHandshake(); }
  void OnTlsHandshaked() override {
    if (!request.empty()) {
      connection->Send(std::make_shared<std::vector<uint8_t>>(request.begin(), request.end()));
    }
    tls_up.set_value();
  }
  void OnSocks5Handshaked() override {}
  void OnDataSent(unsigned long long) override {}
  // Counts what the connection delivers, so the HTTP response headers are included with the body.
  void OnDataReceived(uint8_t*, unsigned long long len) override { received += len; }
  void OnDisconnected(base::net::ConnectionErrCode, int) override { ended.set_value(); }
};

// Blocks until fn has returned on the io looper, which is why callers can capture locals by
// reference.
void RunOnIo(const std::function<void()>& fn) {
  std::promise<void> ran;
  base::threading::LooperThread::IOLooper()->PostRunnable(
      [&] {
        fn();
        ran.set_value();
      },
      0);
  ran.get_future().wait();
}

struct OurConnection {
  std::shared_ptr<BenchDelegate> delegate = std::make_shared<BenchDelegate>();
  std::shared_ptr<base::net::TlsTcpConnectionImpl> connection;

  explicit OurConnection(const std::string& request) {
    auto properties = std::make_shared<base::net::NetConnectionProperties>();
    properties->host = "localhost";
    properties->port = s_nginx->https_port();
    properties->enable_trace_log = false;
    connection = std::make_shared<base::net::TlsTcpConnectionImpl>(properties, delegate);
    delegate->connection = connection.get();
    delegate->request = request;
    // Returns once Connect has been called, not once it has succeeded; callers wait on tls_up or
    // ended for the outcome.
    RunOnIo([&] {
      sockaddr_in address;
      uv_ip4_addr("127.0.0.1", s_nginx->https_port(), &address);
      connection->Connect("127.0.0.1", &address);
    });
  }
  ~OurConnection() {
    RunOnIo([&] { connection->Disconnect(); });
  }
};

void BM_Handshake_TlsTcpConnection(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kHandshakes; ++i) {
      // A new connection per pass, destroyed at the end of it, so the disconnect is timed along
      // with the TCP connect and the handshake.
      OurConnection ours("");
      ours.delegate->tls_up.get_future().wait();
    }
  }
  state.SetItemsProcessed(state.iterations() * kHandshakes);
}

void BM_Bulk_TlsTcpConnection(benchmark::State& state) {
  uint64_t received = 0;
  for (auto _ : state) {
    // Connection: close makes the server hang up after the response, and that disconnect is what
    // fulfils ended. Under keep-alive the wait would last until the server's idle timeout.
    OurConnection ours("GET /big.bin HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    ours.delegate->ended.get_future().wait();
    received = ours.delegate->received;
  }
  if (received < kFileBytes) state.SkipWithError("short body");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

// ---- libcurl ----

CURL* NewCurl() {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_CAINFO, kCaFile.c_str());
  // With the cache on, later connections could resume an earlier session and skip part of the
  // handshake being measured.
  curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
  return curl;
}

void BM_Handshake_Curl(benchmark::State& state) {
  CURL* curl = NewCurl();
  curl_easy_setopt(curl, CURLOPT_URL, HttpsUrl("/").c_str());
  // curl_easy_perform stops after the TCP connect and TLS handshake, so no HTTP request is timed.
  curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  // The handle is reused across passes. This makes each transfer open a new connection, and
  // FORBID_REUSE closes it afterwards instead of keeping it in the pool.
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  for (auto _ : state) {
    for (int i = 0; i < kHandshakes; ++i) {
      if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl handshake failed");
    }
  }
  curl_easy_cleanup(curl);
  state.SetItemsProcessed(state.iterations() * kHandshakes);
}

size_t CountBytes(char*, size_t size, size_t count, void* total) {
  *static_cast<uint64_t*>(total) += size * count;
  // libcurl treats any other return value as a write error and aborts the transfer.
  return size * count;
}

void BM_Bulk_Curl(benchmark::State& state) {
  uint64_t received = 0;
  for (auto _ : state) {
    // Creating the handle inside the timed loop gives each fetch its own connection and handshake,
    // as in the benchmark of this library's connection.
    CURL* curl = NewCurl();
    received = 0;
    curl_easy_setopt(curl, CURLOPT_URL, HttpsUrl("/big.bin").c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CountBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl transfer failed");
    curl_easy_cleanup(curl);
  }
  // Checks the last fetch, since the count is reset per iteration. libcurl passes just the body to
  // the callback, so a full fetch gives exactly kFileBytes.
  if (received < kFileBytes) state.SkipWithError("short body");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

#define HB_TLS_BENCH(fn) \
  BENCHMARK(fn)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()

HB_TLS_BENCH(BM_Handshake_TlsTcpConnection);
HB_TLS_BENCH(BM_Handshake_Curl);
HB_TLS_BENCH(BM_Bulk_TlsTcpConnection);
HB_TLS_BENCH(BM_Bulk_Curl);

}  // namespace

int main(int argc, char** argv) {
  // The file name must match the /big.bin path that both bulk benchmarks request.
  return hbbench::RunAgainstNginx(
      argc, argv, [](hbtest::NginxServer& nginx) { nginx.WritePatternFile("big.bin", kFileBytes); },
      &s_nginx);
}
