#include "core/xmpp/md5.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/log/logging.h"
#include "common/utils/crypto_util.h"

namespace base::xmpp {

void MD5::ContextFree::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

MD5::MD5() : context_(EVP_MD_CTX_new()) { Init(); }

MD5::~MD5() = default;

void MD5::Init() {
  finalized_ = false;
  std::memset(digest_, 0, sizeof(digest_));
  failed_ = !context_ || EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1;
  if (failed_) {
    HB_LOG_FAULT << "md5 digest unavailable";
  }
}

void MD5::Update(const unsigned char* data, int32_t length) {
  if (finalized_ || failed_ || data == nullptr || length <= 0) return;
  if (EVP_DigestUpdate(context_.get(), data, static_cast<size_t>(length)) != 1) failed_ = true;
}

void MD5::Update(const std::string& data) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  size_t left = data.size();
  while (left > 0) {
    size_t piece = std::min<size_t>(left, INT32_MAX);
    Update(bytes, static_cast<int32_t>(piece));
    bytes += piece;
    left -= piece;
  }
}

void MD5::Finalize() {
  if (finalized_) return;
  finalized_ = true;
  unsigned int length = 0;
  if (failed_ || EVP_DigestFinal_ex(context_.get(), digest_, &length) != 1 || length != 16) {
    std::memset(digest_, 0, sizeof(digest_));
  }
}

std::string MD5::Digest() {
  Finalize();
  return std::string(reinterpret_cast<const char*>(digest_), sizeof(digest_));
}

std::string MD5::HexDigest() {
  Finalize();
  return util::crypto::EncodeHex(digest_, sizeof(digest_));
}

}  // namespace base::xmpp
