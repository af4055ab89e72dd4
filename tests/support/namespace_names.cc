/*
 * Gives one test its own name resolution by running it in two processes. In the first,
 * InPrivateNames finds no marker variable and hands the test's full name to RerunInNamespace. The
 * second sees the variable, mounts the name files, starts the name server and runs the body, and
 * its exit status decides the outcome of the first. UsePrivateNames mounts over files in /etc, so
 * it belongs in the second process.
 */
#include "tests/support/namespace_names.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "tests/support/namespace_rerun.h"

namespace hbtest {

namespace {

constexpr char kInsideVariable[] = "HB_PRIVATE_NAMES_CHILD";
constexpr int kSkipStatus = 77;

std::string BringLoopbackUp() {
  int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (control < 0) return "no socket for the loopback device";
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::string failure;
  if (ioctl(control, SIOCGIFFLAGS, &request) != 0) {
    failure = "cannot read the loopback device's flags";
  } else {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (ioctl(control, SIOCSIFFLAGS, &request) != 0) failure = "cannot bring loopback up";
  }
  close(control);
  return failure;
}

std::string Cover(const std::string& directory, const char* name, const std::string& contents,
                  const char* target) {
  const std::string path = directory + "/" + name;
  // The temporary stream is closed at the end of this statement, so the contents are in the file
  // before it is mounted.
  std::ofstream(path) << contents;
  if (mount(path.c_str(), target, nullptr, MS_BIND, nullptr) != 0) {
    return std::string("cannot bind ") + path + " over " + target + ": " + std::strerror(errno);
  }
  return std::string();
}

}  // namespace

std::string UsePrivateNames(const std::string& hosts, int resolver_timeout_s) {
  std::string failure = BringLoopbackUp();
  if (!failure.empty()) return failure;
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/hbtest-names-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return "no directory for the name files";
  const std::string directory = pattern;
  const std::string resolver =
      "nameserver 127.0.0.1\noptions timeout:" + std::to_string(resolver_timeout_s) +
      " attempts:1\n";
  for (const auto& [name, contents, target] :
       {std::tuple<const char*, std::string, const char*>{"hosts", hosts, "/etc/hosts"},
        {"resolv.conf", resolver, "/etc/resolv.conf"},
        {"nsswitch.conf", "hosts: files dns\n", "/etc/nsswitch.conf"}}) {
    failure = Cover(directory, name, contents, target);
    if (!failure.empty()) return failure;
  }
  // The bind mounts hold the files; nothing needs their names any more.
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  return std::string();
}

void InPrivateNames(const std::string& hosts, const std::function<void(FakeNameServer&)>& body) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  if (std::getenv(kInsideVariable) == nullptr) {
    if (!NamespaceAllowed(kNamespaceFlags)) {
      GTEST_SKIP() << "no private user, mount and network namespace on this machine";
    }
    const int status = RerunInNamespace(kNamespaceFlags, name, kInsideVariable, "1");
    if (status == kSkipStatus) GTEST_SKIP() << "the namespace could not get names of its own";
    EXPECT_EQ(status, 0);
    return;
  }
  const std::string failure = UsePrivateNames(hosts);
  if (!failure.empty()) {
    fprintf(stderr, "%s\n", failure.c_str());
    // Leaving at once, without returning to gtest, makes 77 the exit status, which the first run
    // turns into a skip. A failed expectation in the body ends in gtest's status 1 instead and
    // fails the first run.
    std::_Exit(kSkipStatus);
  }
  FakeNameServer server;
  if (!server.ok()) std::_Exit(kSkipStatus);
  body(server);
}

}  // namespace hbtest
