#ifndef BENCH_NGINX_BENCH_MAIN_H_
#define BENCH_NGINX_BENCH_MAIN_H_

// The start-up of the benchmarks that run this library beside libcurl
// against one nginx on loopback: both sides trust the test CA, libcurl's
// globals are set up, nginx serves the files that `prepare` writes, the
// loopers run, then the benchmarks; everything is stopped again in reverse.
//
//   int main(int argc, char** argv) {
//     return hbbench::RunAgainstNginx(argc, argv, [](hbtest::NginxServer& nginx) {
//       nginx.WritePatternFile("large.bin", 100 << 20);
//     }, &s_nginx);
//   }
//
// Main thread only.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/threading/looper_thread.h"
#include "tests/support/nginx_server.h"

namespace hbbench {

inline const std::string& CaFile() {
  static const std::string file = std::string(HB_TEST_CERT_DIR) + "/ca.pem";
  return file;
}

// *running points at the server while the benchmarks run. `started_others`, when
// given, starts the benchmark's other peers once nginx listens. 1 when a
// peer does not start.
inline int RunAgainstNginx(
    int argc, char** argv, const std::function<void(hbtest::NginxServer&)>& prepare,
    hbtest::NginxServer** running,
    const std::function<testing::AssertionResult(hbtest::NginxServer&)>& started_others = {}) {
  setenv("SSL_CERT_FILE", CaFile().c_str(), 1);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  hbtest::NginxServer nginx;
  prepare(nginx);
  testing::AssertionResult started = nginx.Start();
  if (started && started_others) started = started_others(nginx);
  if (!started) {
    fprintf(stderr, "a peer did not start: %s\n", started.message());
    curl_global_cleanup();
    return 1;
  }
  *running = &nginx;
  base::threading::LooperThread::InitializeLoopers("bench");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  base::threading::LooperThread::UnInitializeLoopers();
  *running = nullptr;
  nginx.Stop();
  curl_global_cleanup();
  return 0;
}

}  // namespace hbbench

#endif  // BENCH_NGINX_BENCH_MAIN_H_
