#ifndef TESTS_CORE_XMPP_XMPP_TEST_PEER_H_
#define TESTS_CORE_XMPP_XMPP_TEST_PEER_H_

// The test set's certificates for the XMPP peers (the CA the client trusts,
// the server's localhost certificate and key).

#include <string>

namespace hbtest {

inline std::string TestCert(const std::string& name) {
  return std::string(HB_TEST_CERT_DIR) + "/" + name;
}

}  // namespace hbtest

#endif  // TESTS_CORE_XMPP_XMPP_TEST_PEER_H_
