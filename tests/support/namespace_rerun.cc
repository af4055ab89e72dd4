/*
 * Starts commands with posix_spawnp, waits for them and folds the outcome into one int.
 * NamespaceAllowed and RerunInNamespace both go through RunCommand, so a failure of unshare and
 * one of the command under it come back through the same number.
 */
#include "tests/support/namespace_rerun.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace hbtest {

int RunCommand(const std::vector<std::string>& args, char** env) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), env ? env : environ) != 0) {
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) != pid) {
    if (errno != EINTR) return -1;
  }
  // Exit statuses end at 255, so a death by signal stays apart from them: signal 11 gives 1011.
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool NamespaceAllowed(const std::string& unshare_flags) {
  return RunCommand({"unshare", unshare_flags, "true"}) == 0;
}

int RerunInNamespace(const std::string& unshare_flags, const std::string& test_name,
                     const std::string& variable, const std::string& value) {
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) return -1;
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.push_back(*e);
  env_text.push_back(variable + "=" + value);
  // These pointers borrow from env_text, so they are taken once it has stopped growing.
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  return RunCommand({"unshare", unshare_flags, self, "--gtest_filter=" + test_name}, env.data());
}

}  // namespace hbtest
