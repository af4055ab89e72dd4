// The HTTP client beside libcurl against one nginx on loopback, in the same
// run: sequential keep-alive GETs of 1 KiB (requests/s), a 100 MiB download
// over http and https (MB/s), and TLS handshakes per second with a new
// client per request and the pool off (curl: FORBID_REUSE, session-id cache
// off). Figures are medians of the repetitions.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "bench/nginx_bench_main.h"
#include "core/net/http_client.h"
#include "core/net/http_connection_pool.h"
#include "core/threading/looper_thread.h"
#include "tests/support/nginx_server.h"

namespace {

// Each library benchmark sends its GETs through Get, which hands a request to a client on the io
// looper and blocks the benchmark thread on the promise that Counter fulfils in OnComplete. The
// curl benchmarks run the same transfers inside curl_easy_perform on the benchmark thread, with
// handles configured by NewCurl. Both sides build their addresses with Url, which reads s_nginx
// and so works only once main has passed that pointer's address to RunAgainstNginx. A size
// mismatch in the 100 MiB downloads, or a failed request in any benchmark, is reported through
// SkipWithError.
constexpr size_t kLargeBytes = 100 << 20;
constexpr int kSmallRequests = 500;
constexpr int kHandshakes = 100;
const std::string& kCaFile = hbbench::CaFile();
hbtest::NginxServer* s_nginx = nullptr;

// Dereferences s_nginx without a null check, so call it from benchmark bodies, not from static
// initialisers. libcurl checks the certificate against the host in the URL by default, so
// replacing localhost needs a certificate that covers the new name.
std::string Url(bool https, const std::string& path) {
  return https ? "https://localhost:" + std::to_string(s_nginx->https_port()) + path
               : "http://127.0.0.1:" + std::to_string(s_nginx->http_port()) + path;
}

// ---- This library's client on the io looper ----

class Counter : public base::net::HttpClient::Delegate {
 public:
  // Adds to the total instead of setting it, so a body that arrives in several pieces is summed; a
  // response with no body to take adds nothing.
  void OnResponse(base::net::HttpClient*, base::net::HttpResponse* response) override {
    if (auto body = response->TakeBody()) bytes += body->size();
  }
  void OnComplete(base::net::HttpClient*, base::net::HttpResponse* response) override {
    // Stored before the promise is set, so the thread that wakes from the wait in Get sees the
    // final status and byte count.
    status = response->StatusCode();
    done.set_value();
  }
  uint64_t bytes = 0;
  int status = 0;
  std::promise<void> done;
};

// One GET through `client`; false unless it ends with 200.
bool Get(base::net::HttpClient& client, Counter& counter, const std::string& url,
         uint64_t min_pick = 0) {
  // A std::promise can be set only once, so a Counter shared by many requests needs a fresh one
  // for each. The byte count is not reset here and runs on across requests.
  counter.done = std::promise<void>();
  auto finished = counter.done.get_future();
  auto request = base::net::CreateHttpRequest(url, base::net::HttpMethod::kGet);
  request->SetHttpsOnly(false);
  request->SetMinPickBodyLen(min_pick);
  request->SetHeader("Accept-Encoding", "identity");  // as curl asks by default
  // Returns before the wait, because a request that was not accepted may have no completion to end
  // it.
  if (!client.Execute(std::move(request))) return false;
  finished.wait();
  return counter.status == 200;
}

void BM_KeepAlive1KiB_HttpClient(benchmark::State& state) {
  Counter counter;
  auto client =
      base::net::CreateHttpClient(base::threading::LooperThread::IOLooper(), &counter, nullptr);
  for (auto _ : state) {
    for (int i = 0; i < kSmallRequests; ++i) {
      if (!Get(*client, counter, Url(false, "/small.bin"))) state.SkipWithError("request failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmallRequests);
}

void BM_Download100MiB_HttpClient(benchmark::State& state) {
  const bool https = state.range(0) == 1;
  for (auto _ : state) {
    // Declared before the client, so it is destroyed after it, and new in each iteration, so that
    // bytes starts at 0 for the comparison with kLargeBytes.
    Counter counter;
    auto client =
        base::net::CreateHttpClient(base::threading::LooperThread::IOLooper(), &counter, nullptr);
    if (!Get(*client, counter, Url(https, "/large.bin"), 1 << 20) || counter.bytes != kLargeBytes) {
      state.SkipWithError("download failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeBytes));
}

void BM_TlsHandshakes_HttpClient(benchmark::State& state) {
  // The pool is a shared instance, so the switch reaches past this function; it is turned on again
  // after the loop for whatever runs next.
  base::net::HttpConnectionPool::SharedInstance()->Switch(false);
  for (auto _ : state) {
    for (int i = 0; i < kHandshakes; ++i) {
      Counter counter;
      auto client =
          base::net::CreateHttpClient(base::threading::LooperThread::IOLooper(), &counter, nullptr);
      if (!Get(*client, counter, Url(true, "/small.bin"))) state.SkipWithError("request failed");
    }
  }
  base::net::HttpConnectionPool::SharedInstance()->Switch(true);
  state.SetItemsProcessed(state.iterations() * kHandshakes);
}

// ---- libcurl ----

size_t CountBytes(char*, size_t size, size_t count, void* sink) {
  *static_cast<uint64_t*>(sink) += size * count;
  // libcurl treats any other return value as a write error and aborts the transfer.
  return size * count;
}

// The caller owns the handle and frees it with curl_easy_cleanup. The handle keeps the raw sink
// pointer, so the counter must outlive every transfer made with it.
CURL* NewCurl(uint64_t* sink) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_CAINFO, kCaFile.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CountBytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
  return curl;
}

void BM_KeepAlive1KiB_Curl(benchmark::State& state) {
  uint64_t bytes = 0;
  // One handle serves all the requests, since an easy handle keeps its connection open for the
  // next perform.
  CURL* curl = NewCurl(&bytes);
  // libcurl copies string options, so the temporary may go at the end of this statement.
  curl_easy_setopt(curl, CURLOPT_URL, Url(false, "/small.bin").c_str());
  for (auto _ : state) {
    for (int i = 0; i < kSmallRequests; ++i) {
      if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
    }
  }
  curl_easy_cleanup(curl);
  state.SetItemsProcessed(state.iterations() * kSmallRequests);
}

void BM_Download100MiB_Curl(benchmark::State& state) {
  const bool https = state.range(0) == 1;
  for (auto _ : state) {
    uint64_t bytes = 0;
    CURL* curl = NewCurl(&bytes);
    curl_easy_setopt(curl, CURLOPT_URL, Url(https, "/large.bin").c_str());
    if (curl_easy_perform(curl) != CURLE_OK || bytes != kLargeBytes)
      state.SkipWithError("curl failed");
    curl_easy_cleanup(curl);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeBytes));
}

void BM_TlsHandshakes_Curl(benchmark::State& state) {
  uint64_t bytes = 0;
  CURL* curl = NewCurl(&bytes);
  curl_easy_setopt(curl, CURLOPT_URL, Url(true, "/small.bin").c_str());
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  for (auto _ : state) {
    for (int i = 0; i < kHandshakes; ++i) {
      if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
    }
  }
  curl_easy_cleanup(curl);
  state.SetItemsProcessed(state.iterations() * kHandshakes);
}

// One iteration is already a whole batch, for example 500 requests, so the count is fixed at 1 and
// the spread comes from 5 repetitions. Real time is needed because the library's work runs on
// another thread, whose CPU time the default clock leaves out. The macro ends without a semicolon
// so that Arg calls can be chained to it.
#define HB_HTTP_BENCH(fn) \
  BENCHMARK(fn)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()

HB_HTTP_BENCH(BM_KeepAlive1KiB_HttpClient);
HB_HTTP_BENCH(BM_KeepAlive1KiB_Curl);
HB_HTTP_BENCH(BM_Download100MiB_HttpClient)->Arg(0)->Arg(1);
HB_HTTP_BENCH(BM_Download100MiB_Curl)->Arg(0)->Arg(1);
HB_HTTP_BENCH(BM_TlsHandshakes_HttpClient);
HB_HTTP_BENCH(BM_TlsHandshakes_Curl);

}  // namespace

int main(int argc, char** argv) {
  return hbbench::RunAgainstNginx(
      argc, argv,
      [](hbtest::NginxServer& nginx) {
        nginx.WritePatternFile("small.bin", 1024);
        // The same constant is the expected size in the download checks, so file and check change
        // together.
        nginx.WritePatternFile("large.bin", kLargeBytes);
      },
      &s_nginx);
}
