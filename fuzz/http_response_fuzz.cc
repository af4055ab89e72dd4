// Response bytes cut at input-chosen points through the HTTP client's
// parsing path (GET or HEAD): no crash, at most one OnComplete.
//
// Input: byte 0 picks the method (odd: HEAD); each later 0xFE byte cuts the
// rest into separately fed pieces.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/net/http_client_impl.h"
#include "core/threading/looper_thread.h"

namespace {

class CountingDelegate : public base::net::HttpClient::Delegate {
 public:
  void OnResponse(base::net::HttpClient*, base::net::HttpResponse* response) override {
    response->TakeBody();
  }
  void OnComplete(base::net::HttpClient*, base::net::HttpResponse*) override { ++completes; }
  int completes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  CountingDelegate delegate;
  // The looper "empty": time-outs and posts are dropped, nothing runs later.
  auto client = std::make_shared<base::net::HttpClientImpl>(
      base::threading::LooperThread::IOLooper(), nullptr, &delegate, nullptr);
  auto request = base::net::CreateHttpRequest(
      "http://fuzz.test/",
      (data[0] & 1) ? base::net::HttpMethod::kHead : base::net::HttpMethod::kGet);
  request->SetMaxFollowUps(0);
  client->BeginForTesting(std::move(request));
  size_t start = 1;
  for (size_t i = 1; i <= size; ++i) {
    if (i == size || data[i] == 0xFE) {
      client->FeedForTesting(data + start, i - start);
      start = i + 1;
    }
  }
  if (delegate.completes > 1) __builtin_trap();
  return 0;
}
