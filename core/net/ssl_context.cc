/*
 * Builds one OpenSSL client context for the whole process on first use and hands the same pointer
 * to later callers. The build reads the peer verification switch and an optional client
 * certificate with its key, so both have to be set before the first successful SSLCtxCreate. A
 * credential is tried on a scratch context before it reaches the shared slot. A spin flag guards
 * the slot, so parsing and logging stay outside it.
 */
#include "core/net/ssl_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <atomic>
#include <memory>
#include <string>

#include "common/include/mutex.h"
#include "common/include/spin_flag.h"
#include "common/include/thread_annotations.h"
#include "common/log/logging.h"
#include "core/net/tls_settings.h"

namespace base::net {
namespace {

constexpr int kMinSecurityLevel = 2;

// These deleters let the early returns below release their OpenSSL objects. Each drops one
// reference, so a certificate or key that a context also holds outlives the pointer here.
struct FreeX509 {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct FreeKey {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeCtx {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct FreeBio {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using CertPtr = std::unique_ptr<X509, FreeX509>;
using KeyPtr = std::unique_ptr<EVP_PKEY, FreeKey>;
using CtxPtr = std::unique_ptr<SSL_CTX, FreeCtx>;
using BioPtr = std::unique_ptr<BIO, FreeBio>;

// In the slot both members are set or both are null, since only a fully parsed pair is swapped in.
struct Credential {
  CertPtr cert;
  KeyPtr key;
};

// The slot of the shared context and of what its build reads. Leaked, so
// looper threads still running at exit never meet a destroyed slot.
struct ContextSlot {
  base::SpinFlag flag;
  std::atomic<SSL_CTX*> ctx{nullptr};  // written under flag, read without
  Credential credential HB_GUARDED_BY(flag);
};

ContextSlot& Slot() {
  static ContextSlot* const slot = new ContextSlot();
  return *slot;
}

std::atomic<bool> s_verify{true};

enum class BuildFailure { kNone, kContext, kPrivateKey, kCertificate };

// Takes the oldest error from this thread's OpenSSL queue and drops the rest, so leftovers are not
// blamed on a later call.
std::string EngineError() {
  char text[256];
  ERR_error_string_n(ERR_get_error(), text, sizeof(text));
  ERR_clear_error();
  return text;
}

// Raises the security level but does not lower it: a library default of 1 becomes 2, while 3 stays
// 3. The scratch context comes from here too, so a key too weak for the shared context is refused
// at parsing, not at the build.
CtxPtr NewClientContext() {
  CtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (ctx == nullptr) return ctx;
  if (SSL_CTX_get_security_level(ctx.get()) < kMinSecurityLevel) {
    SSL_CTX_set_security_level(ctx.get(), kMinSecurityLevel);
  }
  return ctx;
}

// Pure engine calls: it runs under the spin flag, so it never logs.
CtxPtr BuildContext(bool verify, const Credential& credential, BuildFailure* failure) {
  CtxPtr ctx = NewClientContext();
  if (ctx == nullptr) {
    *failure = BuildFailure::kContext;
    return ctx;
  }
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_3_VERSION);
  SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_CLIENT);
  SSL_CTX_set_verify(ctx.get(), verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_default_verify_paths(ctx.get());
  // OpenSSL takes its own references to the key and certificate, so the slot's credential stays
  // valid whatever happens to this context.
  if (credential.key != nullptr && SSL_CTX_use_PrivateKey(ctx.get(), credential.key.get()) != 1) {
    *failure = BuildFailure::kPrivateKey;
    return nullptr;
  }
  if (credential.cert != nullptr &&
      SSL_CTX_use_certificate(ctx.get(), credential.cert.get()) != 1) {
    *failure = BuildFailure::kCertificate;
    return nullptr;
  }
  return ctx;
}

void LogBuild(BuildFailure failure, bool built, bool verify) {
  switch (failure) {
    case BuildFailure::kContext:
      HB_LOG_FAULT << "SSL_CTX_new error!!!";
      break;
    case BuildFailure::kPrivateKey:
      HB_LOG_FAULT << "SSL_CTX_use_PrivateKey error!!!";
      HB_LOG_ERROR << "Use privateKey error";
      break;
    case BuildFailure::kCertificate:
      HB_LOG_FAULT << "SSL_CTX_use_certificate error!!!";
      break;
    case BuildFailure::kNone:
      break;
  }
  if (failure != BuildFailure::kNone) ERR_clear_error();
  // A caller that found a ready context passes built as false, so the warning comes only from the
  // thread that built it.
  if (built && !verify) {
    HB_LOG_ERROR << "TLS peer verification is off: server certificates and names are not checked";
  }
}

// Parses and checks a credential against a scratch context at the shared
// context's security level; `reason` says why not.
bool ParseCredential(const std::string& cert_pem, const std::string& key_pem,
                     const std::string& pass_phrase, Credential* out, std::string* reason) {
  BioPtr cert_bio(BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size())));
  BioPtr key_bio(BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())));
  if (cert_bio == nullptr || key_bio == nullptr) {
    *reason = "out of memory";
    return false;
  }
  out->cert.reset(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  // Never a null phrase: the engine would then prompt on the terminal.
  out->key.reset(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr,
                                         const_cast<char*>(pass_phrase.c_str())));
  if (out->cert == nullptr || out->key == nullptr) {
    *reason = out->cert == nullptr ? "certificate does not parse" : "key does not parse";
    ERR_clear_error();
    return false;
  }
  CtxPtr scratch = NewClientContext();
  if (scratch == nullptr || SSL_CTX_use_certificate(scratch.get(), out->cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(scratch.get(), out->key.get()) != 1 ||
      SSL_CTX_check_private_key(scratch.get()) != 1) {
    *reason = EngineError();
    return false;
  }
  return true;
}

}  // namespace

SSL_CTX* SSLCtxCreate() {
  ContextSlot& slot = Slot();
  // Fast path without the flag. The acquire pairs with the release store below, so a thread that
  // sees the pointer also sees the finished context.
  if (SSL_CTX* ctx = slot.ctx.load(std::memory_order_acquire)) return ctx;
  BuildFailure failure = BuildFailure::kNone;
  bool built = false;
  bool verify = true;
  SSL_CTX* ctx = nullptr;
  {
    base::MutexLock hold(slot.flag);
    // Another thread may have finished the build while this one waited for the flag. Relaxed is
    // enough, as the flag gives the ordering.
    ctx = slot.ctx.load(std::memory_order_relaxed);
    if (ctx == nullptr) {
      verify = s_verify.load();
      ctx = BuildContext(verify, slot.credential, &failure).release();
      built = ctx != nullptr;
      // A failed build stores null again, which keeps the slot open for the next caller's attempt.
      slot.ctx.store(ctx, std::memory_order_release);
    }
  }
  LogBuild(failure, built, verify);
  return ctx;
}

void SetSSLEnableVerify(bool enable) { s_verify.store(enable); }

bool SetSSLClientCredential(const std::string& cert_pem, const std::string& key_pem,
                            const std::string& pass_phrase) {
  // Declared outside the locked block, so whichever credential it ends up with is freed after the
  // flag is released.
  Credential parsed;
  std::string reason;
  if (!ParseCredential(cert_pem, key_pem, pass_phrase, &parsed, &reason)) {
    HB_LOG_ERROR << "TLS client credential refused: " << reason;
    return false;
  }
  ContextSlot& slot = Slot();
  bool stored = false;
  {
    base::MutexLock hold(slot.flag);
    if (slot.ctx.load(std::memory_order_relaxed) == nullptr) {
      std::swap(slot.credential, parsed);
      stored = true;
    }
  }
  // `parsed` now holds the replaced credential, or the refused one.
  if (!stored) {
    HB_LOG_ERROR << "TLS client credential refused: the TLS context is already built";
  }
  return stored;
}

}  // namespace base::net
