#ifndef CORE_XMPP_MD5_H_
#define CORE_XMPP_MD5_H_

// An incremental MD5 digest for DIGEST-MD5 authentication, over OpenSSL's
// EVP digest calls. One object serves several digests in a row:
//
//   MD5 md5;
//   md5.Update(a);
//   md5.Update(b);
//   std::string raw = md5.Digest();  // finalises
//   md5.Init();                      // a fresh digest
//
// Update after the digest is final adds nothing until Init.
//
// Thread safety: thread-compatible.

#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace base::xmpp {

class MD5 {
 public:
  MD5();
  MD5(const MD5&) = delete;
  MD5& operator=(const MD5&) = delete;
  virtual ~MD5();

  void Init();
  // A length of 0 or less adds nothing.
  void Update(const unsigned char* data, int32_t length);
  void Update(const std::string& data);
  // Later calls do nothing.
  void Finalize();
  // The 16 raw bytes; finalises first when needed.
  std::string Digest();
  // 32 lower-case hexadecimal digits; finalises first when needed.
  std::string HexDigest();

 private:
  struct ContextFree {
    void operator()(evp_md_ctx_st* context) const;
  };

  std::unique_ptr<evp_md_ctx_st, ContextFree> context_;
  unsigned char digest_[16] = {};
  bool finalized_ = false;
  bool failed_ = false;
};

}  // namespace base::xmpp

#endif  // CORE_XMPP_MD5_H_
