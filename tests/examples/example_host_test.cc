// The example host as a newcomer runs it: its argument handling (a clear
// message and a non-zero status for what it cannot run), a session against
// servers that do not answer, and a whole session against the local peers it
// starts itself. After each run nothing it started may still be running:
// this test process is a subreaper, so every orphan of the host (a peer, its
// child) would become our child.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

const std::string kHost = std::string(HB_BINARY_DIR) + "/examples/example_host";

struct HostRun {
  int status = -1;  // the exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Starts the host with `args`, standard input from `input` (a file) or the
// null device, its output into files of `dir`.
pid_t StartHost(const hbtest::TempDir& dir, const std::vector<std::string>& args,
                const std::string& input = "/dev/null") {
  std::vector<std::string> argv = {kHost};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const std::string out = dir.File("host.out");
  const std::string err = dir.File("host.err");
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(input.c_str(), O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    execv(kHost.c_str(), pointers.data());
    _exit(127);
  }
  return pid;
}

HostRun FinishHost(const hbtest::TempDir& dir, pid_t pid) {
  HostRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.out = hbtest::ReadFile(dir.File("host.out"));
  run.err = hbtest::ReadFile(dir.File("host.err"));
  return run;
}

HostRun RunHost(const hbtest::TempDir& dir, const std::vector<std::string>& args,
                const std::string& input = "/dev/null") {
  return FinishHost(dir, StartHost(dir, args, input));
}

// The line of step `number`.
std::string StepLine(const std::string& out, int number) {
  const std::string start = std::to_string(number) + ". ";
  size_t at = out.rfind("\n" + start);
  if (at == std::string::npos) return "";
  return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

// The temporary directories the output names: the peers' ("files in DIR")
// and the session's own (the download's).
std::vector<std::string> TemporaryDirs(const std::string& out) {
  std::vector<std::string> dirs;
  for (const std::string label : {"files in ", "-> "}) {
    for (size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1)) {
      size_t start = at + label.size();
      std::string path = out.substr(start, out.find_first_of(" ,\n", start) - start);
      size_t tmp_end = path.find('/', std::string("/tmp/").size());
      if (path.rfind("/tmp/", 0) == 0 && tmp_end != std::string::npos) path.resize(tmp_end);
      dirs.push_back(path);
    }
  }
  return dirs;
}

// The peers' and the session's temporary directories, once it has ended.
std::vector<std::string> LeftBehind(const std::string& out) {
  std::vector<std::string> left;
  for (const std::string& dir : TemporaryDirs(out)) {
    if (access(dir.c_str(), F_OK) == 0) left.push_back(dir);
  }
  return left;
}

// Processes that are still running and whose parent is this process (the
// host's orphans come to us); dead ones are reaped first.
std::vector<std::string> LeftRunning() {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::vector<std::string> left;
  DIR* proc = opendir("/proc");
  for (dirent* entry = proc ? readdir(proc) : nullptr; entry != nullptr; entry = readdir(proc)) {
    std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
    std::string line, name, state;
    pid_t parent = 0;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(5);
      if (line.rfind("State:", 0) == 0) state = line.substr(6);
      if (line.rfind("PPid:", 0) == 0) parent = std::atoi(line.c_str() + 5);
    }
    if (parent == getpid() && state.find('Z') == std::string::npos) {
      left.push_back(std::string(entry->d_name) + name);
    }
  }
  if (proc != nullptr) closedir(proc);
  return left;
}

class ExampleHostTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kHost.c_str(), X_OK), 0) << kHost << " is not built";
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override { EXPECT_EQ(LeftRunning(), std::vector<std::string>{}); }

  std::string PasswordFile(const std::string& password) {
    const std::string path = dir_.File("password");
    hbtest::WriteFile(path, password + "\n");
    return path;
  }

  hbtest::TempDir dir_;
};

TEST_F(ExampleHostTest, WhatItCannotRunGetsAClearMessageAndANonZeroStatus) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--xmpp", "127.0.0.1:5222", "--jid", "a@localhost", "--password-file",
        dir_.File("no-such-file")},
       "cannot read the password file " + dir_.File("no-such-file") + ": No such file"},
      {{"--xmpp", "127.0.0.1:5222", "--jid", "a@localhost", "--password", "secret"},
       "never taken from the command line"},
      {{"--xmpp", "127.0.0.1:5222"}, "--xmpp, --jid and --password-file go together"},
      {{"--http", "ftp://127.0.0.1/"}, "--http wants an http:// or https:// URL"},
      {{"--data-dir"}, "--data-dir needs a value"},
  };
  for (const Case& c : cases) {
    HostRun run = RunHost(dir_, c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "nothing of a session started";
  }
}

TEST_F(ExampleHostTest, UnreachableServersFailTheirStepsWithTheLibrarysCodes) {
  const std::string password = "pw-" + std::to_string(getpid()) + "-never-shown";
  const int closed = hbtest::LoopbackServer::ClosedPort();
  const std::string port = std::to_string(closed);
  HostRun run =
      RunHost(dir_,
              {"--data-dir", dir_.File("data"), "--http", "https://127.0.0.1:" + port + "/",
               "--xmpp", "127.0.0.1:" + port, "--jid", "alice@localhost", "--password-file", "-"},
              PasswordFile(password));
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("4. HTTPS GET, then reuse          FAILED"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("-401 connection failed"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("downloader result 8 the server refused it or the exchange failed"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("6. zip and unzip                  skipped"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("alice@localhost/example-a did not log in: 200 transport failed"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("8. child process over IPC         ok"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("9. loopers and logger stop        ok"), std::string::npos) << run.out;
  // The password from standard input is nowhere: output, log files, history.
  EXPECT_EQ(run.out.find(password), std::string::npos);
  EXPECT_EQ(run.err.find(password), std::string::npos);
  for (const char* file : {"history.db", "settings.pk", "settings.pv"}) {
    EXPECT_EQ(hbtest::ReadFile(dir_.File(std::string("data/") + file)).find(password),
              std::string::npos)
        << file;
  }
  DIR* logs = opendir(dir_.File("data/logs").c_str());
  ASSERT_NE(logs, nullptr);
  int files = 0;
  while (dirent* entry = readdir(logs)) {
    if (entry->d_name[0] == '.') continue;
    ++files;
    std::string log = hbtest::ReadFile(dir_.File(std::string("data/logs/") + entry->d_name));
    EXPECT_EQ(log.find(password), std::string::npos) << entry->d_name;
  }
  closedir(logs);
  EXPECT_GT(files, 0);
}

// A server that never says a word: the XMPP login waits for it until the
// interrupt comes.
int SilentServer(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

TEST_F(ExampleHostTest, CtrlCEndsTheSessionAndStopsEverythingItStarted) {
  int port = 0;
  int silent = SilentServer(&port);
  ASSERT_GE(silent, 0);
  pid_t host = StartHost(
      dir_, {"--data-dir", dir_.File("data"), "--xmpp", "127.0.0.1:" + std::to_string(port),
             "--jid", "alice@localhost", "--password-file", PasswordFile("pw")});
  ASSERT_GT(host, 0);
  // Steps 1 to 6 ran against the local nginx; step 7 waits on the silent server.
  ASSERT_TRUE(hbtest::WaitUntil([&] {
    return hbtest::ReadFile(dir_.File("host.out")).find("6. zip and unzip") != std::string::npos;
  })) << hbtest::ReadFile(dir_.File("host.out"));
  kill(host, SIGINT);
  HostRun run = FinishHost(dir_, host);
  close(silent);
  EXPECT_EQ(run.status, 130) << run.out << run.err;
  // Step 7 was cut short or had not begun; step 8 never began.
  EXPECT_NE(StepLine(run.out, 7).find("interrupted"), std::string::npos) << run.out;
  EXPECT_NE(StepLine(run.out, 8).find("skipped        -  interrupted"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("9. loopers and logger stop        ok"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("(interrupted)"), std::string::npos) << run.out;
  EXPECT_EQ(TemporaryDirs(run.out).size(), 2u) << run.out;  // nginx's, the download's
  EXPECT_EQ(LeftBehind(run.out), std::vector<std::string>{});
}

TEST_F(ExampleHostTest, AWholeSessionAgainstItsOwnPeersPassesAndCountsItsRuns) {
  const std::string data = dir_.File("data");
  HostRun first = RunHost(dir_, {"--data-dir", data});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("run 1 of this host"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("on the same connection, taken from the pool"), std::string::npos);
  EXPECT_NE(first.out.find("as expected (file digest job)"), std::string::npos);
  EXPECT_NE(first.out.find("unzipped into"), std::string::npos);
  EXPECT_NE(first.out.find("9 of 9 steps passed"), std::string::npos) << first.out;
  EXPECT_EQ(TemporaryDirs(first.out).size(), 3u) << first.out;  // nginx's, prosody's, ours
  EXPECT_EQ(LeftBehind(first.out), std::vector<std::string>{});
  EXPECT_EQ(LeftRunning(), std::vector<std::string>{});

  HostRun second = RunHost(dir_, {"--data-dir", data});
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("run 2 of this host"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("holds 9 steps of 1 earlier runs"), std::string::npos) << second.out;
}

}  // namespace
