/*
 * Runs a server program as a child process and reports it ready once it, or a descendant, owns a
 * socket listening on the chosen port. Start picks a port, StartOnce spawns the program and polls,
 * and Stop ends its process group and reaps it. Readiness is read from /proc by matching socket
 * inodes, so no probe connection reaches the server and another process on the same port is not
 * mistaken for it. pid_ is positive just while there is a child to reap, and Stop, ExitedNow and
 * the polling all rely on that.
 */
#include "tests/support/peer_process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/blocking_socket.h"
#include "tests/support/temp_dir.h"

namespace hbtest {
namespace {

constexpr auto kReadyBound = std::chrono::seconds(60);
constexpr auto kStopBound = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr int kPortAttempts = 5;

// Binds a socket of the address's family; -1 when the address is not a
// literal or the bind fails.
int BindSocket(const std::string& address, uint16_t port) {
  sockaddr_storage storage;
  socklen_t len = 0;
  if (!MakeSocketAddress(address, port, &storage, &len)) return -1;
  int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Tests by binding, without SO_REUSEADDR, and closing again. The answer holds for that moment; a
// bad address also counts as not free.
bool PortIsFree(const std::string& address, uint16_t port) {
  int fd = BindSocket(address, port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Inodes of the sockets that listen on the port, any address, both families.
std::set<std::string> ListeningInodes(uint16_t port) {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      // The local field is hexadecimal address and port, such as 0100007F:1F90 for port 8080,
      // hence base 16. Searching from the right finds the port in both tables.
      size_t colon = local.rfind(':');
      if (colon == std::string::npos || state != "0A") continue;
      if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) inodes.insert(inode);
    }
  }
  return inodes;
}

bool ProcessOwnsOneOf(pid_t pid, const std::set<std::string>& inodes) {
  if (inodes.empty()) return false;
  std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fd_dir.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    char target[128];
    std::string link = fd_dir + "/" + entry->d_name;
    // readlink adds no terminator, so the text is built from the returned length. Entries that are
    // not links, such as "." and "..", fail here and are skipped.
    ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    std::string text(target, static_cast<size_t>(n));
    if (text.rfind("socket:[", 0) != 0) continue;
    // Cuts out the inode: "socket:[12345]" has 14 characters, so 5 are taken from position 8.
    if (inodes.count(text.substr(8, text.size() - 9)) > 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// The parent of a process, or 0.
pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t end = stat.rfind(')');  // the name may hold spaces and brackets
  if (end == std::string::npos) return 0;
  std::istringstream rest(stat.substr(end + 1));
  std::string state;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// Climbs from parent to parent. A process that has vanished yields parent 0, which ends the climb,
// and the depth limit bounds it if the process tree changes meanwhile. A process does not count as
// its own descendant.
bool DescendsFrom(pid_t pid, pid_t ancestor) {
  for (int depth = 0; pid > 1 && depth < 64; ++depth) {
    pid = ParentOf(pid);
    if (pid == ancestor) return true;
  }
  return false;
}

// The program or a process it started (a launcher script's server, as
// ejabberdctl's Erlang node, which su puts in a session of its own) owns
// one of the sockets.
bool ProgramOwnsOneOf(pid_t program, const std::set<std::string>& inodes) {
  if (inodes.empty()) return false;
  if (ProcessOwnsOneOf(program, inodes)) return true;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(proc)) {
    // Names that are not numbers, such as "self", convert to 0 and are skipped by the next line.
    pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
    if (pid <= 1 || pid == program || !DescendsFrom(pid, program)) continue;
    if (ProcessOwnsOneOf(pid, inodes)) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

}  // namespace

PeerProcess::~PeerProcess() { Stop(); }

// Binding to port 0 lets the kernel choose, and getsockname tells which port it was. The port is
// released before returning, so another process can take it before the server does; Start retries
// for that case. Returns 0 on failure.
uint16_t PeerProcess::PickFreePort(const std::string& address) {
  int fd = BindSocket(address, 0);
  if (fd < 0) return 0;
  sockaddr_storage bound{};
  socklen_t len = sizeof(bound);
  uint16_t port = 0;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
    port = bound.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                      : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  }
  close(fd);
  return port;
}

std::string PeerProcess::FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  std::string dirs = getenv("PATH") != nullptr ? getenv("PATH") : "";
  // The system directories follow PATH because an ordinary account's PATH often lacks the sbin
  // ones, where servers are installed.
  dirs += ":/usr/sbin:/usr/bin:/sbin:/bin";
  std::istringstream list(dirs);
  std::string dir;
  while (std::getline(list, dir, ':')) {
    if (dir.empty()) continue;
    std::string path = dir + "/" + name;
    struct stat st {};
    // Directories can pass the X_OK test too, so a regular file is asked for as well.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) {
      return path;
    }
  }
  return "";
}

// Returns the exit status, or -1 when the program is not found, cannot be forked or dies by a
// signal. A failed exec shows as 127. The path and argument array are built before the fork, so
// the child has just descriptors to set up.
int PeerProcess::RunToEnd(const std::vector<std::string>& argv) {
  std::string path = argv.empty() ? "" : FindProgram(argv[0]);
  if (path.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    execv(path.c_str(), args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

testing::AssertionResult PeerProcess::Start(const std::string& dir,
                                            const ArgvForPort& argv_for_port,
                                            const std::string& address) {
  Stop();
  testing::AssertionResult result = testing::AssertionFailure() << "no port";
  // Another port is tried only when the program exited and its port turned out to be taken. Any
  // other failure, a time-out included, would likely repeat and is returned at once. The arguments
  // are built anew for each port.
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    port_ = PickFreePort(address);
    if (port_ == 0) return testing::AssertionFailure() << "no free port on " << address;
    bool port_taken = false;
    result = StartOnce(dir, argv_for_port(port_), address, &port_taken);
    if (result || !port_taken) return result;
  }
  return result;
}

testing::AssertionResult PeerProcess::StartOnce(const std::string& dir,
                                                const std::vector<std::string>& argv,
                                                const std::string& address, bool* port_taken) {
  std::string name = argv.empty() ? "" : argv[0];
  std::string path = FindProgram(name);
  if (path.empty()) {
    return testing::AssertionFailure()
           << name << " is not installed (scripts/install-deps.sh installs it)";
  }
  log_path_ = dir + "/" + name.substr(name.rfind('/') + 1) + ".log";
  int error = 0;
  if (!Spawn(path, argv, dir, &error)) {
    return testing::AssertionFailure() << name << " did not start: " << std::strerror(error);
  }
  auto deadline = std::chrono::steady_clock::now() + kReadyBound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ProgramOwnsOneOf(pid_, ListeningInodes(port_))) return testing::AssertionSuccess();
    if (ExitedNow()) {
      // Stop reaps the program and signals the rest of its group before the port is probed, so the
      // probe does not run while the program itself still holds it.
      Stop();
      *port_taken = !PortIsFree(address, port_);
      return testing::AssertionFailure()
             << name << " exited before listening on port " << port_ << ":\n"
             << Output();
    }
    std::this_thread::sleep_for(kPoll);
  }
  // Read before Stop, so the report shows the log as it stood at the time-out, without shutdown
  // messages.
  std::string output = Output();
  Stop();
  return testing::AssertionFailure() << name << " did not listen on port " << port_ << " in time:\n"
                                     << output;
}

bool PeerProcess::Spawn(const std::string& path, const std::vector<std::string>& argv,
                        const std::string& dir, int* error) {
  // Everything the child touches is ready before the fork: between fork and
  // exec only async-signal-safe calls are made.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // This pipe tells a failed exec from a successful one. Both ends are close-on-exec: a successful
  // exec closes the child's end and the parent reads end of file, while a failure sends errno
  // through it first.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = errno;
    return false;
  }
  pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) {
    *error = errno;
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    // The child leads a group whose id is its own pid, which is what Stop signals. The parent
    // waits on the pipe until the exec, so the group exists by the time Spawn returns true.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would come; a
    // changed parent pid reveals that.
    if (getppid() != parent) _exit(127);
    // A blocked signal mask and ignored signals survive an exec, so without this reset the server
    // could inherit a blocked SIGTERM or an ignored SIGPIPE from the test.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &default_action, nullptr);
    int in = open("/dev/null", O_RDONLY);
    // Opened before the chdir below, because log_path_ may be relative to the old directory.
    // Appending keeps the output of earlier attempts.
    int out = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
        chdir(dir.c_str()) != 0) {
      int e = errno;
      (void)!write(report[1], &e, sizeof(e));
      _exit(127);
    }
    // Marks the descriptors rather than closing them, so the report pipe still works if execv
    // fails.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execv(path.c_str(), args.data());
    int e = errno;
    (void)!write(report[1], &e, sizeof(e));
    _exit(127);
  }
  // The parent's copy of the write end has to go first, or the read below would never see end of
  // file.
  close(report[1]);
  pid_ = child;
  int child_error = 0;
  ssize_t n;
  do {
    n = read(report[0], &child_error, sizeof(child_error));
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n <= 0) return true;  // the exec closed the pipe
  *error = child_error;
  // The child has already failed and is exiting; reaping it and clearing pid_ leaves nothing for
  // Stop to signal.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return false;
}

bool PeerProcess::ExitedNow() {
  if (pid_ <= 0) return true;
  // Not reaped yet, so the group id cannot go to another process meanwhile.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno == ECHILD;
  }
  // With WNOHANG and a child still running, waitid succeeds and leaves si_pid at 0, so this is
  // false.
  return info.si_pid == pid_;
}

void PeerProcess::Stop() {
  // Makes Stop harmless before a start and after an earlier stop, so Start and the destructor can
  // call it freely.
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + kStopBound;
  while (!ExitedNow() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPoll);
  }
  // The program after the bound, or what it left behind in its group.
  kill(-pid_, SIGKILL);
  // Reaping comes last: until then the dead leader keeps its pid, and so the group id used by the
  // kills above, from being reused.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string PeerProcess::Output() const { return log_path_.empty() ? "" : ReadFile(log_path_); }

}  // namespace hbtest
