#ifndef TESTS_CORE_NET_DOWNLOAD_TEST_SUPPORT_H_
#define TESTS_CORE_NET_DOWNLOAD_TEST_SUPPORT_H_

// What the downloader tests share: a delegate that records, a loopback
// server step that serves a file (ranges included) and can stop after its
// first block, and directory helpers.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "common/utils/crypto_util.h"
#include "core/net/http_downloader.h"
#include "core/threading/looper_thread.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace base::net::downloadtest {

// More than the client's 1 MiB pick, so the first block reaches the file
// while the rest is still to come.
inline constexpr size_t kFirstBlock = (1 << 20) + 4096;

inline std::string PatternBody(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 509) & 0xff);
  return body;
}

inline std::string Md5Of(const std::string& bytes) {
  return util::crypto::Md5(bytes.data(), bytes.size());
}

class RecordingDownloadDelegate : public HttpDownloader::Delegate {
 public:
  struct Completion {
    int code = -1;
    std::string path;
  };

  void OnStart(HttpDownloader*) override { ++starts; }
  void OnProgress(HttpDownloader*, uint64_t total, uint64_t current) override {
    progress.Add(current);
    last_total = total;
  }
  void OnComplete(HttpDownloader*, int code, const std::string& path) override {
    completions.Add({code, path});
  }

  std::atomic<int> starts{0};
  std::atomic<uint64_t> last_total{0};
  hbtest::Recorder<uint64_t> progress;
  hbtest::Recorder<Completion> completions;
};

// How a served body ends.
enum class End {
  kWhole,            // everything
  kCutAfterBlock,    // the first block, then a close once it is written
  kStallAfterBlock,  // the first block, then nothing
  kHoldAfterBlock,   // the first block, then the rest after Release
};

struct Serving {
  std::string body;
  bool ranges = true;         // a Range gets a 206 from that byte
  bool accept_ranges = true;  // a 200 says "Accept-Ranges: bytes"
  int64_t range_start = -1;   // >= 0: every answer is a 206 from this byte
  End end = End::kWhole;
  // For the ends after the first block: the block is in the file.
  std::function<bool()> block_written = [] { return true; };
};

namespace detail {

inline std::string RangeHeaderStart(const std::string& request) {
  const std::string name = "\r\nRange: bytes=";
  size_t at = request.find(name);
  if (at == std::string::npos) return "";
  at += name.size();
  return request.substr(at, request.find('-', at) - at);
}

// Reads the request head, answers it and sends the first part of the body;
// what remains goes to *rest.
inline void ServeHead(hbtest::ServerConnection& c, const Serving& serving, std::string* rest) {
  while (c.Unconsumed().find("\r\n\r\n") == std::string::npos) {
    if (!c.ReadSome()) return;
  }
  const std::string request = c.Unconsumed();
  c.Consume(request.size());
  const std::string asked = RangeHeaderStart(request);
  int64_t start = serving.range_start;
  if (start < 0 && serving.ranges && !asked.empty()) start = std::stoll(asked);
  const size_t total = serving.body.size();
  std::string head;
  std::string body;
  if (start >= 0) {
    body = serving.body.substr(static_cast<size_t>(start));
    head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(start) + "-" +
           std::to_string(total - 1) + "/" + std::to_string(total) + "\r\n";
  } else {
    body = serving.body;
    head = "HTTP/1.1 200 OK\r\n";
    if (serving.accept_ranges) head += "Accept-Ranges: bytes\r\n";
  }
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  const size_t first =
      serving.end == End::kWhole ? body.size() : std::min(kFirstBlock, body.size());
  if (!c.SendAll(head + body.substr(0, first))) return;
  *rest = body.substr(first);
  if (serving.end == End::kWhole) return;
  while (!serving.block_written()) {
    if (!c.Sleep(std::chrono::milliseconds(5))) return;
  }
}

}  // namespace detail

// One connection's script for `serving`.
inline hbtest::ServerScript ServeBody(Serving serving) {
  auto rest = std::make_shared<std::string>();
  hbtest::ServerScript script;
  script.Run(
      [serving, rest](hbtest::ServerConnection& c) { detail::ServeHead(c, serving, rest.get()); });
  switch (serving.end) {
    case End::kWhole:
    case End::kStallAfterBlock:
      break;  // reads on until the peer closes
    case End::kCutAfterBlock:
      script.Close();
      break;
    case End::kHoldAfterBlock:
      script.Hold().Run([rest](hbtest::ServerConnection& c) { c.SendAll(*rest); });
      break;
  }
  return script;
}

// A plain answer with a Content-Length.
inline hbtest::ServerScript Answer(const std::string& status_line, const std::string& body) {
  return hbtest::ServerScript()
      .ReadUntil("\r\n\r\n")
      .Send("HTTP/1.1 " + status_line + "\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body);
}

// Waits until every task posted to the looper before it has run.
inline bool FlushLooper(const std::shared_ptr<base::threading::Looper>& looper) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ran = done->get_future();
  if (looper->PostRunnable([done] { done->set_value(); }, 0) == 0) return false;
  return ran.wait_for(hbtest::kLongWait) == std::future_status::ready;
}

// Every entry of dir by name (symbolic links not followed), with the
// content of regular files.
inline std::map<std::string, std::string> ListDir(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    entries[name] = entry.is_symlink() ? "-> " + std::filesystem::read_symlink(entry).string()
                                       : hbtest::ReadFile(entry.path().string());
  }
  return entries;
}

}  // namespace base::net::downloadtest

#endif  // TESTS_CORE_NET_DOWNLOAD_TEST_SUPPORT_H_
