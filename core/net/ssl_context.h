#ifndef CORE_NET_SSL_CONTEXT_H_
#define CORE_NET_SSL_CONTEXT_H_

// Internal: the process-wide TLS context of every TLS client. Not exported.
//
// Thread safety: any thread. The context is built once, under a spin flag,
// and only read afterwards; a failed build leaves none and the next call
// tries again.

#include <openssl/ssl.h>

namespace base::net {

// The shared context, built on the first call; null when it cannot be
// built. Never freed. Whether it verifies peers is fixed at the build:
// SSL_CTX_get_verify_mode tells.
SSL_CTX* SSLCtxCreate();

}  // namespace base::net

#endif  // CORE_NET_SSL_CONTEXT_H_
