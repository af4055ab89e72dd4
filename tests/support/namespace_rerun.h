#ifndef TESTS_SUPPORT_NAMESPACE_RERUN_H_
#define TESTS_SUPPORT_NAMESPACE_RERUN_H_

#include <string>
#include <vector>

// A test that needs a namespace of its own (a network, a mount) runs its own
// binary again under unshare(1) with one variable added to the environment;
// the second run sees the variable and does the work inside. Any thread.
namespace hbtest {

// Runs a command from PATH with the given environment (null: this process's)
// and waits for it: its exit status, 1000 + the signal that ended it, or -1
// when it could not be started.
int RunCommand(const std::vector<std::string>& args, char** env = nullptr);

// Whether `unshare <flags> true` succeeds here (user namespaces allowed).
bool NamespaceAllowed(const std::string& unshare_flags);

// Runs `unshare <flags> <this binary> --gtest_filter=<test_name>` with
// `variable`=`value` added to the environment; RunCommand's result.
int RerunInNamespace(const std::string& unshare_flags, const std::string& test_name,
                     const std::string& variable, const std::string& value);

}  // namespace hbtest

#endif  // TESTS_SUPPORT_NAMESPACE_RERUN_H_
