/*
 * Downloads one file into the session's scratch directory, draws its progress and checks its MD5.
 * The main thread starts each job and waits in PumpUntil, while the downloader and the digest job
 * report from looper threads through atomics and WakeMainThread cuts the wait short.
 * DownloadAndCheck runs the two jobs in sequence, because the digest needs the path that the
 * finished download reports. The expected MD5 comes from the SessionContext, and downloaded_path
 * is set only once the sums match, so a failure here makes the session skip step 6.
 */
#include "examples/download_step.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "core/file/file_digest.h"
#include "core/net/http_downloader.h"
#include "core/net/url.h"
#include "core/threading/looper_thread.h"
#include "examples/main_thread_pump.h"

namespace example {
namespace {

using base::threading::LooperThread;

// What the downloader reported; written on the io looper.
class DownloadWatch : public base::net::HttpDownloader::Delegate {
 public:
  void OnStart(base::net::HttpDownloader*) override {}
  void OnProgress(base::net::HttpDownloader*, uint64_t total_bytes,
                  uint64_t current_bytes) override {
    total.store(total_bytes);
    current.store(current_bytes);
    WakeMainThread();  // the bar is redrawn there
  }
  // The result and the path are plain fields, so they are written before done: that store
  // publishes them, and the main thread reads them only after loading true.
  void OnComplete(base::net::HttpDownloader*, int result, const std::string& file) override {
    code = result;
    path = file;
    done.store(true);
    WakeMainThread();
  }

  std::atomic<uint64_t> total{0};
  std::atomic<uint64_t> current{0};
  std::atomic<bool> done{false};
  int code = -1;     // read once done
  std::string path;  // read once done
};

std::string Megabytes(uint64_t bytes) {
  char text[32];
  // The unit is 1048576 bytes, so a file of 4194304 bytes reads 4.0 MB.
  std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// The bar of one download: redrawn in place on a terminal, else a plain
// line at every quarter.
class ProgressBar {
 public:
  explicit ProgressBar(std::FILE* out) : out_(out), terminal_(isatty(fileno(out)) == 1) {}

  void Show(uint64_t current, uint64_t total) {
    // The pump ticks about every 50 ms even when no bytes came in, so an unchanged count draws
    // nothing. As shown_ starts at 0, nor does a download still waiting for its first byte.
    if (current == shown_) return;
    shown_ = current;
    // A total of 0 gives 0 percent rather than a division by zero. For 1 MiB of 4 MiB, percent is
    // 25, the terminal bar gets 30 * 25 / 100 = 7 marks, and plain output enters quarter 1.
    const int percent = total > 0 ? static_cast<int>(current * 100 / total) : 0;
    if (terminal_) {
      constexpr int kWidth = 30;
      const int filled = percent * kWidth / 100;
      std::fprintf(out_, "\r   download [%s%s] %3d%%  %s of %s", std::string(filled, '#').c_str(),
                   std::string(kWidth - filled, '.').c_str(), percent, Megabytes(current).c_str(),
                   Megabytes(total).c_str());
    } else if (percent / 25 > quarter_) {
      // A jump from 10% to 80% prints one line and sets quarter_ to 3; the quarters passed over
      // are not printed later.
      quarter_ = percent / 25;
      std::fprintf(out_, "   download %3d%%  %s of %s\n", percent, Megabytes(current).c_str(),
                   Megabytes(total).c_str());
    }
    std::fflush(out_);
  }
  // Leaves the line to the step's result.
  void Clear() {
    // While shown_ is 0 no bar has been drawn, so there is nothing to erase.
    if (terminal_ && shown_ > 0) std::fprintf(out_, "\r\033[K");
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
  const bool terminal_;
  uint64_t shown_ = 0;
  int quarter_ = 0;
};

std::string ResultText(int code) {
  switch (code) {
    case 0:
      return "downloaded";
    case 1:
      return "the existing file passed its checks";
    case 2:
      return "the existing file failed its checks and could not be removed";
    case 3:
      return "no temporary file could be opened";
    case 4:
      return "no request could be made of the URL";
    case 5:
      return "no final name could be taken";
    case 6:
      return "the file grew past its expected size";
    case 7:
      return "the file ended empty or could not be written";
    case 8:
      return "the server refused it or the exchange failed";
    case 9:
      return "a check failed";
    default:
      return "no result";
  }
}

struct DigestAnswer {
  std::atomic<bool> done{false};
  std::string md5;  // empty when the file could not be read
};

// The file digest job's MD5 of the file; empty on failure.
std::string DigestOf(const std::string& path) {
  // Shared with the callback, so a job that ends after the wait has given up still writes to a
  // live object.
  auto answer = std::make_shared<DigestAnswer>();
  auto request = std::make_unique<base::file::FileDigest::Request>();
  request->path = path;
  request->digest_flags = base::file::FileDigest::kMd5;
  auto digest = base::file::CreateFileDigest(std::move(request), LooperThread::FileLooper(),
                                             [answer](base::file::FileDigest::Response* response) {
                                               // Without a response or an MD5 the string stays
                                               // empty, which the caller reports as an unreadable
                                               // file; done is set either way, so the wait ends.
                                               if (response && response->md5)
                                                 answer->md5 = *response->md5;
                                               answer->done.store(true);
                                               WakeMainThread();
                                             });
  digest->Start();
  if (!PumpUntil([&] { return answer->done.load(); }, kStepWait)) return "";
  return answer->md5;
}

std::string TargetName(const std::string& url) {
  // The last path segment names the file: /session.bin gives session.bin, while a path ending in a
  // slash has no file name and gets the fallback.
  std::string name = std::filesystem::path(base::net::URL::From(url)->Path()).filename().string();
  return name.empty() ? "download.bin" : name;
}

}  // namespace

StepResult DownloadAndCheck(SessionContext* context, std::FILE* out) {
  if (context->download_url.empty()) return StepResult::Failed("no HTTP server");
  const std::string expected =
      !context->download_md5.empty() ? context->download_md5 : context->page_md5;
  const std::string dir = context->scratch_dir + "/downloads";
  std::filesystem::create_directories(dir);
  // Declared before the downloader, which is given its address, so it is destroyed after it.
  DownloadWatch watch;
  auto request = std::make_unique<base::net::HttpDownloader::Request>();
  request->url = context->download_url;
  request->target_path = dir + "/" + TargetName(context->download_url);
  auto downloader =
      base::net::CreateHttpDownloader(std::move(request), LooperThread::IOLooper(), &watch);
  ProgressBar bar(out);
  downloader->Start();
  bool done = PumpUntil([&] { return watch.done.load(); }, kStepWait,
                        [&] { bar.Show(watch.current.load(), watch.total.load()); });
  // Progress can arrive after the last tick, so the final counts are shown once more before the
  // line is cleared.
  bar.Show(watch.current.load(), watch.total.load());
  bar.Clear();
  downloader.reset();
  if (!done) return StepResult::Failed("the download did not end");
  if (watch.code != 0) {
    return StepResult::Failed(context->download_url + ": downloader result " +
                              std::to_string(watch.code) + " " + ResultText(watch.code));
  }
  const std::string md5 = DigestOf(watch.path);
  if (md5.empty()) return StepResult::Failed("the file digest job could not read " + watch.path);
  // Reached with --http when step 4's first GET failed and left page_md5 empty.
  if (expected.empty()) return StepResult::Failed("md5 " + md5 + ", but none to compare with");
  if (md5 != expected) {
    return StepResult::Failed("md5 " + md5 + " of " + watch.path + ", expected " + expected);
  }
  context->downloaded_path = watch.path;
  std::error_code error;
  const auto size = std::filesystem::file_size(watch.path, error);
  return StepResult::Ok(context->download_url + " -> " + watch.path + ", " + Megabytes(size) +
                        "; md5 " + md5 + " as expected (file digest job)");
}

}  // namespace example
