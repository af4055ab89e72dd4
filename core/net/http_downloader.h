#ifndef CORE_NET_HTTP_DOWNLOADER_H_
#define CORE_NET_HTTP_DOWNLOADER_H_

// Fetches one URL into one file, resumably, and checks it:
//
//   auto request = std::make_unique<base::net::HttpDownloader::Request>();
//   request->url = "https://example.com/setup.zip";
//   request->target_path = "/home/me/Downloads/setup.zip";
//   request->md5 = "0123456789abcdef0123456789abcdef";  // lower case
//   auto downloader = base::net::CreateHttpDownloader(std::move(request),
//       base::threading::LooperThread::IOLooper(), &delegate);
//   downloader->Start();
//   ... delegate: OnStart, OnProgress..., OnComplete(code, final path)
//
// The body goes to a temporary file in the target's directory named by the
// MD5 of the URL (".tmp"), so that an interrupted download of the same URL
// into the same directory resumes with a range request. A finished file is
// checked (the host's callback, the size, the MD5), then moved to the target
// or, when that name is taken, to "name(1).ext" ... "name(99).ext"; a move
// never replaces a file unless `overwrite` is set. A file that fails a check
// never takes a target name: it is delivered (code 9) as the temporary
// name's stem + ".unverified" in the target's directory. Unless `overwrite`
// is set, an existing target is checked first and kept when it passes.
//
// The looper must be a looper thread with an event loop (not the main
// looper); all work and every delegate call happen on it.
//
// Thread safety: Start, Cancel and the destructor from one host thread at a
// time (any thread). Delegate calls are made under the downloader's lock:
// once Cancel (or the destructor) has returned, none runs or starts, and
// Cancel may be called from inside one. The delegate must outlive the
// downloader or its Cancel.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "core/net/connection_err_code.h"
#include "core/threading/looper.h"

namespace base::net {

class HB_EXPORT HttpDownloader {
 public:
  // The one result of a run, passed to OnComplete.
  enum Result : int {
    kDownloaded = 0,          // checked and moved to its final name
    kTargetKept = 1,          // the existing target passed the checks
    kTargetRemoveFailed = 2,  // the existing target failed them and stays
    kNoTmpFile = 3,           // no temporary file could be opened
    kBadUrl = 4,              // no request could be built (temporary file kept)
    kMoveFailed = 5,          // no final name could be taken (temporary file kept)
    kTooLarge = 6,            // the file grew past the expected size (removed)
    kWriteFailed = 7,         // the file ended empty or the writer failed (kept)
    kHttpFailed = 8,          // a status other than 200/206 (removed) or a
                              // failed exchange (kept)
    kCheckFailed = 9,         // downloaded, a check failed: the ".unverified" name
  };

  struct HB_EXPORT Request {
    Request();
    Request(const Request&);
    Request(Request&&) noexcept;
    Request& operator=(const Request&);
    Request& operator=(Request&&) noexcept;
    ~Request();

    std::string url;
    // 32 lower-case hexadecimal digits, compared exactly; empty: no check.
    std::string md5;
    // The file to produce; a name without a directory is in the working
    // directory.
    std::string target_path;
    // True: no check of an existing target, and the finished (checked) file
    // replaces it.
    bool overwrite = false;
    // Expected size in bytes; 0: not checked.
    uint64_t target_size = 0;
    // Copied, never read.
    int64_t reserved = 0;
    // The host's own check of `path`: before_download is true for an
    // existing target. Called on the looper.
    std::function<bool(const std::string& path, bool before_download)> verify_callback;
  };

  class HB_EXPORT Delegate {
   public:
    Delegate() = default;
    Delegate(const Delegate&) = default;
    Delegate& operator=(const Delegate&) = default;
    virtual ~Delegate() = default;

    // Once per Start.
    virtual void OnStart(HttpDownloader* downloader) = 0;
    // After each completed write; current counts what a resumed file held.
    virtual void OnProgress(HttpDownloader* downloader, uint64_t total, uint64_t current) = 0;
    // Once per run; path is empty unless code is 0, 1 or 9.
    virtual void OnComplete(HttpDownloader* downloader, int code, const std::string& path) = 0;
    virtual void OnBadConnectionHint(HttpDownloader* downloader, const std::string& host,
                                     const std::string& address, ConnectionErrCode code) {}
  };

  HttpDownloader() = default;
  HttpDownloader(const HttpDownloader&) = default;
  HttpDownloader& operator=(const HttpDownloader&) = default;
  // Cancels first.
  virtual ~HttpDownloader() = default;

  // Runs the download on the looper; after OnComplete, a further Start runs
  // it again.
  virtual void Start() = 0;
  // Ends the download without OnComplete and for good; the temporary file
  // stays for a later resumption.
  virtual void Cancel() = 0;
};

// Nothing starts until Start.
HB_EXPORT std::unique_ptr<HttpDownloader> CreateHttpDownloader(
    std::unique_ptr<HttpDownloader::Request> request,
    std::shared_ptr<base::threading::Looper> looper, HttpDownloader::Delegate* delegate);

}  // namespace base::net

#endif  // CORE_NET_HTTP_DOWNLOADER_H_
