#ifndef CORE_FILE_FILE_DIGEST_H_
#define CORE_FILE_FILE_DIGEST_H_

// Computes the MD5 of a file on a looper, without blocking the caller, and
// hands it to a callback as 32 lower-case hexadecimal digits:
//
//   auto request = std::make_unique<base::file::FileDigest::Request>();
//   request->path = path;
//   request->digest_flags = base::file::FileDigest::kMd5;
//   auto digest = base::file::CreateFileDigest(std::move(request), looper,
//       [](base::file::FileDigest::Response* response) {
//         if (response && response->md5) { /* *response->md5 */ }
//       });
//   digest->Start();
//
// The callback is called once per Start, with null when the file could not
// be read to its end (missing, no access, a failed read). An empty file has
// the digest of no bytes.
//
// The looper must be a looper thread with an event loop (not the main
// looper). The callback runs on that looper's thread with the digest's lock
// held; it may Cancel or destroy its digest.
//
// Thread safety: Start and Cancel from any thread. No callback starts after
// Cancel returns.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "core/threading/looper.h"

namespace base::file {

class HB_EXPORT FileDigest {
 public:
  // Bit of digest_flags: compute the MD5. Other bits have no effect.
  static constexpr uint64_t kMd5 = 1;

  struct HB_EXPORT Request {
    Request() = default;
    Request(const Request&) = default;
    Request(Request&&) = default;
    Request& operator=(const Request&) = default;
    Request& operator=(Request&&) = default;

    std::string path;           // UTF-8
    uint64_t digest_flags = 0;  // kMd5
  };

  struct HB_EXPORT Response {
    Response();
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    std::unique_ptr<std::string> md5;           // null unless kMd5 was asked for
    std::unique_ptr<std::string> other_digest;  // always null
  };

  // The response is valid only during the call; null on failure.
  using Callback = std::function<void(Response* response)>;

  FileDigest() = default;
  FileDigest(const FileDigest&) = default;
  virtual ~FileDigest() = default;

  // Reads the file on the looper. A second Start replaces the first reading.
  virtual void Start() = 0;
  // No callback after it returns.
  virtual void Cancel() = 0;
};

// Never fails.
HB_EXPORT std::unique_ptr<FileDigest> CreateFileDigest(
    std::unique_ptr<FileDigest::Request> request, std::shared_ptr<base::threading::Looper> looper,
    FileDigest::Callback callback);

}  // namespace base::file

#endif  // CORE_FILE_FILE_DIGEST_H_
