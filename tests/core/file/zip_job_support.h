#ifndef TESTS_CORE_FILE_ZIP_JOB_SUPPORT_H_
#define TESTS_CORE_FILE_ZIP_JOB_SUPPORT_H_

// What the zipper and unzipper tests share: running Info-ZIP's tools as
// real child processes (argv, no shell) and a recorder for a job's
// responses that a test can wait on.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/core/threading/running_looper.h"

extern char** environ;

namespace hbtest {

struct ToolResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error
};

// Runs argv[0] from PATH in directory cwd ("" keeps ours) and collects what
// it prints.
inline ToolResult RunTool(const std::vector<std::string>& argv, const std::string& cwd = "") {
  ToolResult result;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) result.output.append(buffer, n);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(pipe_fds[0]);
  return result;
}

// One central-directory record as the archive's bytes have it.
struct CentralEntry {
  uint16_t version_made_by = 0;
  uint16_t flag = 0;
  uint16_t method = 0;
  std::string name;
};

// The central-directory records of an archive's bytes, in order.
inline std::vector<CentralEntry> ReadCentralDirectory(const std::string& bytes) {
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  std::vector<CentralEntry> entries;
  const std::string signature("PK\x01\x02", 4);
  for (size_t at = bytes.find(signature); at != std::string::npos && at + 46 <= bytes.size();
       at = bytes.find(signature, at + 46)) {
    CentralEntry entry;
    entry.version_made_by = u16(at + 4);
    entry.flag = u16(at + 8);
    entry.method = u16(at + 10);
    entry.name = bytes.substr(at + 46, u16(at + 28));
    entries.push_back(entry);
  }
  return entries;
}

// Collects responses (their codes and a text) from the looper thread.
class ResponseRecorder {
 public:
  void Record(int code, const std::string& text = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    codes_.push_back(code);
    texts_.push_back(text);
    cv_.notify_all();
  }
  bool WaitForResponse() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kLongWait, [this] { return !codes_.empty(); });
  }
  std::vector<int> codes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_;
  }
  std::vector<std::string> texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> codes_;
  std::vector<std::string> texts_;
};

}  // namespace hbtest

#endif  // TESTS_CORE_FILE_ZIP_JOB_SUPPORT_H_
