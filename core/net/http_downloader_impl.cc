#include "core/net/http_downloader_impl.h"

#include <uv.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "common/log/logging.h"
#include "common/utils/crypto_util.h"
#include "common/utils/file_util.h"
#include "core/net/content_range.h"
#include "core/net/download_names.h"
#include "core/net/escape_for_log.h"
#include "core/net/http_downloader_internal.h"
#include "core/net/url.h"
#include "core/net/url_reference.h"
#include "core/threading/event_loop.h"

namespace base::net {
namespace {

using base::file::FileDigest;
using base::file::FileWriter;
using base::threading::UvErrorName;

// The client hands the body over in pieces of at least this much.
constexpr uint64_t kPickBytes = 1 << 20;
constexpr size_t kHeadBytesLogged = 16;

// A bare name is a file in the working directory: "a.zip" has the base "a"
// and the extension "zip", so its numbered names are "a(1).zip" and so on.
DownloadTarget SplitTarget(const std::string& path) {
  const bool bare = path.find_first_of("/\\") == std::string::npos;
  DownloadTarget parts;
  util::file::ParseFullPath(bare ? "./" + path : path, parts.dir, parts.base, parts.ext);
  if (bare) parts.dir.clear();
  return parts;
}

std::string LogUrl(const std::string& url) {
  std::unique_ptr<URL> parsed = URL::From(url);
  return parsed->IsSecure() == -1 ? std::string("(unusable url)") : UrlForLog(*parsed);
}

bool ReportsPath(int code) {
  return code == HttpDownloader::kDownloaded || code == HttpDownloader::kTargetKept ||
         code == HttpDownloader::kCheckFailed;
}

}  // namespace

// ---- Request, factory and wrapper ----

HttpDownloader::Request::Request() = default;
HttpDownloader::Request::Request(const Request&) = default;
HttpDownloader::Request::Request(Request&&) noexcept = default;
HttpDownloader::Request& HttpDownloader::Request::operator=(const Request&) = default;
HttpDownloader::Request& HttpDownloader::Request::operator=(Request&&) noexcept = default;
HttpDownloader::Request::~Request() = default;

std::unique_ptr<HttpDownloader> CreateHttpDownloader(
    std::unique_ptr<HttpDownloader::Request> request,
    std::shared_ptr<base::threading::Looper> looper, HttpDownloader::Delegate* delegate) {
  auto wrapper = std::make_unique<HttpDownloaderWrapper>();
  if (!request || !looper) {
    HB_LOG_FAULT << "a downloader needs a request and a looper";
    return wrapper;  // Start and Cancel do nothing
  }
  wrapper->Reset(std::make_shared<HttpDownloaderImpl>(
      std::shared_ptr<HttpDownloader::Request>(std::move(request)), std::move(looper), delegate,
      wrapper.get()));
  return wrapper;
}

HttpDownloaderWrapper::~HttpDownloaderWrapper() { Cancel(); }

void HttpDownloaderWrapper::Start() {
  if (impl_) impl_->Start();
}

void HttpDownloaderWrapper::Cancel() {
  if (std::shared_ptr<HttpDownloaderImpl> impl = std::move(impl_)) impl->Cancel();
}

// ---- Host calls ----

HttpDownloaderImpl::HttpDownloaderImpl(std::shared_ptr<HttpDownloader::Request> request,
                                       std::shared_ptr<base::threading::Looper> looper,
                                       HttpDownloader::Delegate* delegate, HttpDownloader* owner)
    : target_(SplitTarget(request->target_path)),
      stem_(util::crypto::Md5(request->url.data(), request->url.size())),
      log_url_(LogUrl(request->url)),
      delegate_(delegate),
      looper_(std::move(looper)),
      request_(std::move(request)),
      owner_(owner) {}

HttpDownloaderImpl::~HttpDownloaderImpl() { ReleaseDownloadTmpLock(tmp_); }

void HttpDownloaderImpl::Start() {
  looper_->PostRunnable(
      [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
          self->looper_thread_.Check();
          self->BeginRun();
        }
      },
      0);
}

void HttpDownloaderImpl::Cancel() {
  if (!active_.exchange(false)) return;
  {
    base::MutexLock lock(delegate_mutex_);
    delegate_ = nullptr;
  }
  // The temporary file stays for a later resumption; a digest in progress
  // finishes unheard.
  looper_->PostRunnable(
      [self = shared_from_this()] {
        self->looper_thread_.Check();
        self->StopTransfer();
        ReleaseDownloadTmpLock(self->tmp_);
      },
      0);
}

// ---- The run ----

void HttpDownloaderImpl::BeginRun() {
  if (running_) {
    HB_LOG_ERROR << "[download_trace] Start ignored: a download is running. url=" << log_url_;
    return;
  }
  running_ = true;
  answer_examined_ = false;
  expected_total_ = request_->target_size;
  final_path_.clear();
  DoDownload(true);
}

void HttpDownloaderImpl::DoDownload(bool notify_start) {
  if (!active_) return;
  if (notify_start) {
    base::MutexLock lock(delegate_mutex_);
    if (delegate_) delegate_->OnStart(owner_);
  }
  if (!active_) return;  // cancelled from OnStart
  if (!request_->overwrite && util::file::IsFileExist(request_->target_path)) {
    StartVerifyIntegrity(request_->target_path, true);
    return;
  }
  if (!PrepareTmpFile()) {
    HB_LOG_ERROR << "prepare tmp file error";
    Finish(false, HttpDownloader::kNoTmpFile);
    return;
  }
  auto writer_request = std::make_unique<FileWriter::Request>();
  writer_request->fd = tmp_.fd;
  writer_request->offset = -1;  // append
  writer_request->filemap = true;
  tmp_.fd = -1;  // the writer's now
  writer_ = base::file::CreateFileWriter(std::move(writer_request), looper_, this);
  writer_->Open();
}

bool HttpDownloaderImpl::PrepareTmpFile() {
  ReleaseDownloadTmpLock(tmp_);
  tmp_ = OpenDownloadTmpFile(target_.dir, stem_);
  return tmp_.ok();
}

void HttpDownloaderImpl::OnFileOpened(FileWriter* writer, int64_t position) {
  auto self = weak_from_this_nothrow().lock();
  looper_thread_.Check();
  if (!self || !active_ || writer != writer_.get()) return;
  resume_offset_ = position > 0 ? static_cast<uint64_t>(position) : 0;
  SendRequest();
}

void HttpDownloaderImpl::SendRequest() {
  std::unique_ptr<HttpRequest> request = CreateHttpRequest(request_->url, HttpMethod::kGet);
  if (!request) {
    Finish(false, HttpDownloader::kBadUrl);
    return;
  }
  request->SetMinPickBodyLen(kPickBytes);
  // A coded body would be written decoded, so its bytes would match neither
  // the Content-Length nor a range of the file.
  request->SetHeader("Accept-Encoding", "identity");
  const internal::DownloaderSettings settings = internal::GetDownloaderSettings();
  request->SetTimeout(settings.connect_timeout_ms);
  request->SetResponseTimeout(settings.response_timeout_ms);
  if (resume_offset_ != 0) {
    const std::string range = "bytes=" + std::to_string(resume_offset_) + "-";
    request->SetHeader("Range", range);
    HB_LOG_INFO << "offset range=" << range;
  }
  client_ = CreateHttpClient(looper_, this, nullptr);
  client_->Execute(std::move(request));
}

void HttpDownloaderImpl::OnResponse(HttpClient* client, HttpResponse* response) {
  auto self = weak_from_this_nothrow().lock();
  looper_thread_.Check();
  if (!self || !active_ || client != client_.get()) return;
  const int status = response->StatusCode();
  if (status == 302 && !response->IsComplete()) {
    response->TakeBody();  // the body of a redirect that the client follows
    return;
  }
  if (status > 0 && !answer_examined_) {
    answer_examined_ = true;
    if (!DecideResume(*response)) return;
  }
  if (status != 200 && status != 206) {
    HB_LOG_ERROR << "[download_trace] download error with bad status_code[" << status << "]";
    // An HTTP answer makes the file useless; a failed exchange leaves it
    // for a later resumption.
    Finish(status > 0, HttpDownloader::kHttpFailed);
    return;
  }
  const bool total_was_known = expected_total_ != 0;
  if (!total_was_known && response->ContentLength() != 0) {
    expected_total_ = response->ContentLength() + resume_offset_;
  }
  WriteBody(*response, total_was_known);
}

// The first answer of a run says where its body belongs: a 200 is the whole
// file, whatever its headers; a 206 continues the file only from exactly
// where it ends.
bool HttpDownloaderImpl::DecideResume(HttpResponse& response) {
  const int status = response.StatusCode();
  if (status == 200 && resume_offset_ != 0) {
    HB_LOG_INFO << "[download_trace] whole file answered, writing from the start. offset="
                << resume_offset_;
    resume_offset_ = 0;
    if (writer_) writer_->Truncate(0);
    return true;
  }
  if (status != 206) return true;
  const std::string& content_range = response.GetHeader("content-range");
  std::optional<uint64_t> start = ContentRangeStart(content_range);
  if (start && *start == resume_offset_) return true;
  HB_LOG_ERROR << "[download_trace] range answer not at offset[" << resume_offset_
               << "] content-range[" << EscapeForLog(content_range) << "]";
  Finish(true, HttpDownloader::kHttpFailed);
  return false;
}

void HttpDownloaderImpl::WriteBody(HttpResponse& response, bool total_was_known) {
  std::unique_ptr<std::vector<uint8_t>> body = response.TakeBody();
  if (!body || body->empty() || !writer_) return;
  if (!total_was_known) {
    const size_t head = std::min(kHeadBytesLogged, body->size());
    HB_LOG_INFO << "[download_trace] received first block. url=" << log_url_
                << ", head bytes=" << util::crypto::EncodeHex(body->data(), head);
  }
  writer_->Write(std::move(body));
}

void HttpDownloaderImpl::OnComplete(HttpClient* client, HttpResponse* response) {
  auto self = weak_from_this_nothrow().lock();
  looper_thread_.Check();
  if (!self || client != client_.get()) return;
  HB_LOG_INFO << "[download_trace] download complete! url=" << log_url_
              << ", content_length=" << expected_total_;
  std::shared_ptr<HttpClient> done = std::move(client_);
  done->Cancel();
  if (writer_) writer_->Close(false);  // the queued writes first, then OnFileClosed
}

void HttpDownloaderImpl::OnBadConnectionHint(const std::string& host, const std::string& ip,
                                             ConnectionErrCode code, int detail) {
  base::MutexLock lock(delegate_mutex_);
  if (delegate_) delegate_->OnBadConnectionHint(owner_, host, ip, code);
}

void HttpDownloaderImpl::OnDataWritten(FileWriter* writer, int64_t bytes, int64_t position) {
  auto self = weak_from_this_nothrow().lock();
  looper_thread_.Check();
  if (!self || !active_ || writer != writer_.get()) return;
  const uint64_t current = position > 0 ? static_cast<uint64_t>(position) : 0;
  if (expected_total_ != 0 && current > expected_total_) {
    Finish(true, HttpDownloader::kTooLarge);
    return;
  }
  base::MutexLock lock(delegate_mutex_);
  if (delegate_) delegate_->OnProgress(owner_, expected_total_, current);
}

void HttpDownloaderImpl::OnFileClosed(FileWriter* writer, int64_t result) {
  auto self = weak_from_this_nothrow().lock();
  looper_thread_.Check();
  if (!self || !active_ || writer != writer_.get()) return;
  writer_.reset();
  if (result < 1) {
    HB_LOG_ERROR << "close file error";
    Finish(false, HttpDownloader::kWriteFailed);
    return;
  }
  StartVerifyIntegrity(tmp_.path, false);
}

// ---- Checks and the final name ----

void HttpDownloaderImpl::StartVerifyIntegrity(const std::string& path, bool before_download) {
  const int before = before_download ? 1 : 0;
  HB_LOG_INFO << "[download_trace] verify path[" << path << "] before download[" << before << "]";
  if (request_->verify_callback && !request_->verify_callback(path, before_download)) {
    HandleVerifyComplete(before_download, false);
    return;
  }
  if (request_->target_size != 0) {
    uint64_t size = 0;
    util::file::GetFileLength(path, size);
    if (size != request_->target_size) {
      HB_LOG_ERROR << "[download_trace] verify size error:target_size[" << request_->target_size
                   << "] != download_size[" << size << "]!";
      HandleVerifyComplete(before_download, false);
      return;
    }
  }
  if (request_->md5.empty()) {
    HB_LOG_INFO << "[download_trace] before_download=" << before << ", is_pass=true";
    HandleVerifyComplete(before_download, true);
    return;
  }
  StartDigest(path, before_download);
}

void HttpDownloaderImpl::StartDigest(const std::string& path, bool before_download) {
  auto request = std::make_unique<FileDigest::Request>();
  request->path = path;
  request->digest_flags = FileDigest::kMd5;
  HB_LOG_INFO << "prepare to create file digest";
  digest_ = base::file::CreateFileDigest(
      std::move(request), looper_,
      [weak = weak_from_this(), md5 = request_->md5,
       before_download](FileDigest::Response* response) {
        auto self = weak.lock();
        if (!self) {
          HB_LOG_INFO << "weak_self is nullptr";
          return;
        }
        // Exact: the digest is lower-case hexadecimal, so an upper-case
        // expectation never passes.
        const bool passed = response && response->md5 && *response->md5 == md5;
        HB_LOG_INFO << "before_download_tmp=" << (before_download ? 1 : 0)
                    << ", is_pass=" << (passed ? "true" : "false");
        self->looper_thread_.Check();
        self->HandleVerifyComplete(before_download, passed);
      });
  HB_LOG_INFO << "finish to create file digest";
  digest_->Start();
}

void HttpDownloaderImpl::HandleVerifyComplete(bool before_download, bool passed) {
  if (!active_) {
    HB_LOG_ERROR << "has canceled:" << 0;
    return;
  }
  if (!before_download) {
    MoveToFinalName(passed ? HttpDownloader::kDownloaded : HttpDownloader::kCheckFailed);
    return;
  }
  if (passed) {
    final_path_ = request_->target_path;
    NotifyComplete(HttpDownloader::kTargetKept);
    return;
  }
  const int removed = util::file::RemoveFile(request_->target_path);
  if (removed < 0) {
    HB_LOG_ERROR << "remove file failed:" << UvErrorName(removed);
    Finish(false, HttpDownloader::kTargetRemoveFailed);
    return;
  }
  DoDownload(false);  // one OnStart for the whole run
}

// A checked file takes the target or its first free numbered name (or
// replaces the target when asked); one that failed a check takes only a
// free ".unverified" name, so it never stands where a checked file is
// expected. No move replaces a name unless `overwrite` asked for it.
void HttpDownloaderImpl::MoveToFinalName(int code) {
  FreeNameMove move;
  if (code == HttpDownloader::kCheckFailed) {
    move = MoveToFreeName(
        tmp_.path, [this](int n) { return NumberedPath(target_.dir, stem_, "unverified", n); });
  } else if (request_->overwrite) {
    move.error = util::file::RenameFile(tmp_.path, request_->target_path);
    if (move.error >= 0) move = FreeNameMove{0, request_->target_path};
  } else {
    move = MoveToFreeName(tmp_.path, [this](int n) {
      return n == 0 ? request_->target_path
                    : NumberedPath(target_.dir, target_.base, target_.ext, n);
    });
  }
  if (move.error != 0) {
    HB_LOG_ERROR << "rename error:" << UvErrorName(move.error);
    Finish(false, HttpDownloader::kMoveFailed);
    return;
  }
  final_path_ = move.path;
  tmp_.path.clear();
  ReleaseDownloadTmpLock(tmp_);
  NotifyComplete(code);
}

void HttpDownloaderImpl::Finish(bool remove_tmp, int code) {
  StopTransfer();
  if (remove_tmp && !tmp_.path.empty()) util::file::RemoveFile(tmp_.path);
  ReleaseDownloadTmpLock(tmp_);
  NotifyComplete(code);
}

void HttpDownloaderImpl::StopTransfer() {
  if (std::shared_ptr<FileWriter> writer = std::move(writer_)) writer->Close(true);
  if (std::shared_ptr<HttpClient> client = std::move(client_)) client->Cancel();
}

void HttpDownloaderImpl::NotifyComplete(int code) {
  running_ = false;
  const std::string path = ReportsPath(code) ? final_path_ : std::string();
  base::MutexLock lock(delegate_mutex_);
  if (delegate_) delegate_->OnComplete(owner_, code, path);
}

}  // namespace base::net
