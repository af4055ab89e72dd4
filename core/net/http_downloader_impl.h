#ifndef CORE_NET_HTTP_DOWNLOADER_IMPL_H_
#define CORE_NET_HTTP_DOWNLOADER_IMPL_H_

// The downloader's engine and the wrapper handed to the host (see
// http_downloader.h for the contract). Internal.
//
// Thread safety: Start and Cancel from any thread; everything else runs on
// the looper, where the client's, the writer's and the digest's callbacks
// arrive. The delegate pointer is guarded by the recursive delegate mutex,
// held around every delegate call; the rest belongs to the looper's thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/include/mutex.h"
#include "common/include/support_weak_shared_from_this.h"
#include "common/include/thread_annotations.h"
#include "common/trace/owning_thread_checker.h"
#include "core/file/file_digest.h"
#include "core/file/file_writer.h"
#include "core/net/download_tmp_file.h"
#include "core/net/http_client.h"
#include "core/net/http_downloader.h"

namespace base::net {

// The target path split: the directory keeps its trailing separator (empty
// for a bare name), the extension has no dot.
struct DownloadTarget {
  std::string dir;
  std::string base;
  std::string ext;
};

class HttpDownloaderImpl : public base::support_weak_shared_from_this<HttpDownloaderImpl>,
                           public HttpClient::Delegate,
                           public base::file::FileWriter::Delegate {
 public:
  HttpDownloaderImpl(std::shared_ptr<HttpDownloader::Request> request,
                     std::shared_ptr<base::threading::Looper> looper,
                     HttpDownloader::Delegate* delegate, HttpDownloader* owner);
  ~HttpDownloaderImpl() override;
  HttpDownloaderImpl(const HttpDownloaderImpl&) = delete;
  HttpDownloaderImpl& operator=(const HttpDownloaderImpl&) = delete;

  void Start();
  void Cancel();

  // HttpClient::Delegate.
  void OnResponse(HttpClient* client, HttpResponse* response) override;
  void OnComplete(HttpClient* client, HttpResponse* response) override;
  void OnBadConnectionHint(const std::string& host, const std::string& ip, ConnectionErrCode code,
                           int detail) override;

  // FileWriter::Delegate.
  void OnFileOpened(base::file::FileWriter* writer, int64_t position) override;
  void OnDataWritten(base::file::FileWriter* writer, int64_t bytes, int64_t position) override;
  void OnFileClosed(base::file::FileWriter* writer, int64_t result) override;

 private:
  void BeginRun() HB_REQUIRES(looper_thread_);
  void DoDownload(bool notify_start) HB_REQUIRES(looper_thread_);
  bool PrepareTmpFile() HB_REQUIRES(looper_thread_);
  void SendRequest() HB_REQUIRES(looper_thread_);
  // False when the answer ended the run.
  bool DecideResume(HttpResponse& response) HB_REQUIRES(looper_thread_);
  void WriteBody(HttpResponse& response, bool total_was_known) HB_REQUIRES(looper_thread_);
  void StartVerifyIntegrity(const std::string& path, bool before_download)
      HB_REQUIRES(looper_thread_);
  void StartDigest(const std::string& path, bool before_download) HB_REQUIRES(looper_thread_);
  void HandleVerifyComplete(bool before_download, bool passed) HB_REQUIRES(looper_thread_);
  void MoveToFinalName(int code) HB_REQUIRES(looper_thread_);
  void Finish(bool remove_tmp, int code) HB_REQUIRES(looper_thread_);
  void StopTransfer() HB_REQUIRES(looper_thread_);
  void NotifyComplete(int code) HB_REQUIRES(looper_thread_);

  // Cleared only by Cancel; every callback does nothing once it is false.
  std::atomic<bool> active_{true};

  OwningThreadChecker looper_thread_;
  uint64_t resume_offset_ HB_GUARDED_BY(looper_thread_) = 0;
  uint64_t expected_total_ HB_GUARDED_BY(looper_thread_) = 0;
  const DownloadTarget target_;
  // The MD5 of the URL, which names the temporary and the unverified file.
  const std::string stem_;
  // The URL without user information or query, for log lines.
  const std::string log_url_;
  // Its lock descriptor keeps other downloaders off the file until it is
  // moved or removed; its path is cleared once the file has been moved.
  DownloadTmpFile tmp_ HB_GUARDED_BY(looper_thread_);
  std::string final_path_ HB_GUARDED_BY(looper_thread_);

  base::RecursiveMutex delegate_mutex_;
  HttpDownloader::Delegate* delegate_ HB_GUARDED_BY(delegate_mutex_);

  std::shared_ptr<HttpClient> client_ HB_GUARDED_BY(looper_thread_);
  const std::shared_ptr<base::threading::Looper> looper_;
  const std::shared_ptr<HttpDownloader::Request> request_;
  std::shared_ptr<base::file::FileWriter> writer_ HB_GUARDED_BY(looper_thread_);
  std::shared_ptr<base::file::FileDigest> digest_ HB_GUARDED_BY(looper_thread_);
  HttpDownloader* const owner_;
  // The run's first HTTP answer has been examined (Start clears it).
  bool answer_examined_ HB_GUARDED_BY(looper_thread_) = false;
  // From the start task to OnComplete.
  bool running_ HB_GUARDED_BY(looper_thread_) = false;
};

class HttpDownloaderWrapper : public HttpDownloader {
 public:
  HttpDownloaderWrapper() = default;
  ~HttpDownloaderWrapper() override;

  void Reset(std::shared_ptr<HttpDownloaderImpl> impl) { impl_ = std::move(impl); }
  void Start() override;
  void Cancel() override;

 private:
  // The host calls one method at a time, so the slot takes no lock.
  std::shared_ptr<HttpDownloaderImpl> impl_;
};

}  // namespace base::net

#endif  // CORE_NET_HTTP_DOWNLOADER_IMPL_H_
