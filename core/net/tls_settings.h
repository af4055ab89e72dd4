#ifndef CORE_NET_TLS_SETTINGS_H_
#define CORE_NET_TLS_SETTINGS_H_

// Process-wide settings of the TLS client. Every TLS connection of the
// process shares one context, built on the first handshake; these settings
// only count until then:
//
//   base::net::SetSSLClientCredential(cert_pem, key_pem, "");
//   ... first TLS connection ...
//
// Peers are trusted through the system store only (the engine's default
// paths, which SSL_CERT_FILE and SSL_CERT_DIR can point elsewhere).
//
// Thread safety: any thread.

#include <string>

#include "common/include/base_export.h"

namespace base::net {

// Chain and host-name verification, on by default. Takes effect only when
// the shared context has not been built yet.
HB_EXPORT void SetSSLEnableVerify(bool enable);

// The certificate (PEM) and private key (PEM, encrypted with `pass_phrase`
// or not) presented to servers that ask for one. False, keeping none, when a
// text does not parse, the key does not belong to the certificate or the
// security level refuses the certificate; false, changing nothing, once the
// shared context is built. Without a credential a server that asks gets no
// certificate.
HB_EXPORT bool SetSSLClientCredential(const std::string& cert_pem, const std::string& key_pem,
                                      const std::string& pass_phrase);

}  // namespace base::net

#endif  // CORE_NET_TLS_SETTINGS_H_
