#include "core/file/file_digest_impl.h"

#include <utility>

#include "common/log/logging.h"
#include "common/utils/crypto_util.h"

namespace base::file {

FileDigest::Response::Response() = default;
FileDigest::Response::Response(Response&&) noexcept = default;
FileDigest::Response& FileDigest::Response::operator=(Response&&) noexcept = default;
FileDigest::Response::~Response() = default;

FileDigestImpl::FileDigestImpl(std::shared_ptr<FileDigest::Request> request,
                               std::shared_ptr<base::threading::Looper> looper,
                               FileDigest::Callback callback)
    : callback_(nullptr, std::move(callback)),
      request_(std::move(request)),
      looper_(std::move(looper)) {}

FileDigestImpl::~FileDigestImpl() {
  if (auto reader = reader_.Take()) reader->Close();
}

void FileDigestImpl::Start() {
  auto reader_request = std::make_unique<FileReader::Request>();
  reader_request->path = request_->path;
  reader_request->exclusive = false;
  std::shared_ptr<FileReader> reader = CreateFileReader(std::move(reader_request), looper_, this);
  // A second Start replaces the first reading: the old reader is closed
  // before the new one starts, so its callbacks are over.
  std::shared_ptr<FileReader> previous = reader_.Take();
  if (previous) previous->Close();
  reader_.Store(reader);
  reader->Start();
}

void FileDigestImpl::Cancel() {
  callback_.Clear();
  // Outside the callback lock: closing waits for a reader callback in
  // progress, which may be waiting for that lock.
  if (auto reader = reader_.Take()) reader->Close();
}

void FileDigestImpl::OnReadStart(FileReader* /*reader*/, uint64_t /*file_size*/) {
  looper_thread_.Check();
  md5_.reset();
  if ((request_->digest_flags & FileDigest::kMd5) == 0) return;
  std::shared_ptr<EVP_MD_CTX> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
    HB_LOG_ERROR << "md5 init failed: " << request_->path;
    return;
  }
  md5_ = std::move(context);
}

void FileDigestImpl::OnReadData(FileReader* /*reader*/, const uint8_t* data, uint64_t length) {
  looper_thread_.Check();
  if (md5_ && EVP_DigestUpdate(md5_.get(), data, length) != 1) {
    HB_LOG_ERROR << "md5 update failed: " << request_->path;
    md5_.reset();
  }
}

void FileDigestImpl::OnReadEnd(FileReader* /*reader*/, int32_t code, const char* /*message*/) {
  looper_thread_.Check();
  std::unique_ptr<FileDigest::Response> response;
  if (code == 0) {
    response = std::make_unique<FileDigest::Response>();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    if (md5_ && EVP_DigestFinal_ex(md5_.get(), digest, &digest_length) == 1) {
      response->md5 = std::make_unique<std::string>(util::crypto::EncodeHex(digest, digest_length));
    } else if (md5_) {
      HB_LOG_ERROR << "md5 final failed: " << request_->path;
    }
  }
  md5_.reset();
  // The callback may destroy the digest.
  std::shared_ptr<FileDigestImpl> keep = shared_from_this();
  callback_.Deliver([&response](FileDigest::Callback& callback, FileDigest* /*owner*/) {
    callback(response.get());
  });
}

FileDigestWrapper::~FileDigestWrapper() {
  Cancel();
  impl_.Take();
}

void FileDigestWrapper::Start() {
  if (auto impl = impl_.Load()) impl->Start();
}

void FileDigestWrapper::Cancel() {
  if (auto impl = impl_.Load()) impl->Cancel();
}

std::unique_ptr<FileDigest> CreateFileDigest(std::unique_ptr<FileDigest::Request> request,
                                             std::shared_ptr<base::threading::Looper> looper,
                                             FileDigest::Callback callback) {
  if (!request) request = std::make_unique<FileDigest::Request>();
  std::shared_ptr<FileDigestImpl> impl(
      new FileDigestImpl(std::shared_ptr<FileDigest::Request>(std::move(request)),
                         std::move(looper), std::move(callback)));
  return std::make_unique<FileDigestWrapper>(std::move(impl));
}

}  // namespace base::file
