// The downloader beside libcurl against one nginx on loopback, in the same
// run: a 100 MiB file fetched to disk and checked by its MD5 (MB/s). The
// downloader writes through its file writer and digests the file with the
// file digest job; libcurl writes the file with fwrite and an EVP MD5 pass
// reads it back. Each repetition starts without a target or temporary
// file. Figures are medians of the repetitions.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "bench/nginx_bench_main.h"
#include "common/utils/crypto_util.h"
#include "core/net/http_connection_pool.h"
#include "core/net/http_downloader.h"
#include "core/threading/looper_thread.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr size_t kFileBytes = 100 << 20;
hbtest::NginxServer* s_nginx = nullptr;
std::string s_md5;  // of the served file

std::string Url() {
  return "http://127.0.0.1:" + std::to_string(s_nginx->http_port()) + "/large.bin";
}

// The lower-case hex MD5 of a file, read in 1 MiB pieces; empty on failure.
std::string FileMd5(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return "";
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_md5(), nullptr);
  std::vector<unsigned char> buffer(1 << 20);
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), file)) > 0)
    EVP_DigestUpdate(context, buffer.data(), n);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  fclose(file);
  return util::crypto::EncodeHex(digest, length);
}

void RemoveResults(const hbtest::TempDir& dir, const std::string& name) {
  std::remove(dir.File(name).c_str());
  std::remove(dir.File(util::crypto::Md5(Url().data(), Url().size()) + ".tmp").c_str());
}

// ---- This library's downloader on the io looper ----

class Waiter : public base::net::HttpDownloader::Delegate {
 public:
  void OnStart(base::net::HttpDownloader*) override {}
  void OnProgress(base::net::HttpDownloader*, uint64_t, uint64_t) override {}
  void OnComplete(base::net::HttpDownloader*, int code, const std::string&) override {
    done.set_value(code);
  }
  std::promise<int> done;
};

void BM_Download100MiBWithMd5_HttpDownloader(benchmark::State& state) {
  hbtest::TempDir dir("download_bench");
  for (auto _ : state) {
    state.PauseTiming();
    RemoveResults(dir, "ours.bin");
    Waiter waiter;
    auto request = std::make_unique<base::net::HttpDownloader::Request>();
    request->url = Url();
    request->target_path = dir.File("ours.bin");
    request->md5 = s_md5;
    auto downloader = base::net::CreateHttpDownloader(
        std::move(request), base::threading::LooperThread::IOLooper(), &waiter);
    state.ResumeTiming();
    downloader->Start();
    if (waiter.done.get_future().get() != base::net::HttpDownloader::kDownloaded) {
      state.SkipWithError("download failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
  base::net::HttpConnectionPool::SharedInstance()->ReleaseAll();
}

// ---- libcurl to a file, then EVP MD5 ----

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
  return fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

void BM_Download100MiBWithMd5_CurlThenEvpMd5(benchmark::State& state) {
  hbtest::TempDir dir("download_bench");
  const std::string path = dir.File("curl.bin");
  for (auto _ : state) {
    state.PauseTiming();
    RemoveResults(dir, "curl.bin");
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, Url().c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    state.ResumeTiming();
    FILE* file = fopen(path.c_str(), "wb");
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    const CURLcode result = curl_easy_perform(curl);
    fclose(file);
    if (result != CURLE_OK || FileMd5(path) != s_md5) state.SkipWithError("curl download failed");
    state.PauseTiming();
    curl_easy_cleanup(curl);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

#define HB_DOWNLOAD_BENCH(fn) \
  BENCHMARK(fn)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()

HB_DOWNLOAD_BENCH(BM_Download100MiBWithMd5_HttpDownloader);
HB_DOWNLOAD_BENCH(BM_Download100MiBWithMd5_CurlThenEvpMd5);

}  // namespace

int main(int argc, char** argv) {
  return hbbench::RunAgainstNginx(
      argc, argv,
      [](hbtest::NginxServer& nginx) {
        nginx.WritePatternFile("large.bin", kFileBytes);
        s_md5 = FileMd5(nginx.root() + "/large.bin");
      },
      &s_nginx);
}
