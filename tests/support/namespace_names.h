#ifndef TESTS_SUPPORT_NAMESPACE_NAMES_H_
#define TESTS_SUPPORT_NAMESPACE_NAMES_H_

// Name resolution of a test's own, for a test process running inside a
// private user, mount and network namespace (unshare -rmn, see
// namespace_rerun.h): loopback comes up, and a hosts file, a resolver
// configuration naming 127.0.0.1 (where a FakeNameServer answers) and a
// name-service switch of "files dns" are bind-mounted over the system's.
// Nothing of it reaches outside the namespace.
//
// Call once, on the test's thread, before the first lookup.

#include <functional>
#include <string>

#include "tests/support/fake_name_server.h"

namespace hbtest {

inline constexpr char kNamespaceFlags[] = "-rmn";

// Empty on success, else what failed.
std::string UsePrivateNames(const std::string& hosts, int resolver_timeout_s = 10);

// For the body of a TEST: on the first run, runs this test again inside the
// namespace (skipping where the machine allows none) and expects it to pass;
// inside, sets up `hosts` and a FakeNameServer and runs `body` with it.
void InPrivateNames(const std::string& hosts, const std::function<void(FakeNameServer&)>& body);

}  // namespace hbtest

#endif  // TESTS_SUPPORT_NAMESPACE_NAMES_H_
