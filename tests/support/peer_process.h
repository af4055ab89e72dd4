#ifndef TESTS_SUPPORT_PEER_PROCESS_H_
#define TESTS_SUPPORT_PEER_PROCESS_H_

// A real server from a Debian package, run as the peer of one test on a
// loopback port:
//
//   hbtest::PeerProcess proxy;
//   ASSERT_TRUE(proxy.Start(dir.path(), [](uint16_t port) {
//     return std::vector<std::string>{"microsocks", "-i", "127.0.0.1", "-p",
//                                     std::to_string(port)};
//   }));
//   ... connect to proxy.port() ...
//
// The program runs from an argument list (no shell) with its working
// directory and its output (name.log) in the given directory, in a process
// group of its own that dies with the test process. Start waits, bounded,
// until the program, or a process it started, listens on the port; a port
// that another process took meanwhile is given up for a new one. Stop (also the destructor) ends
// the group: SIGTERM, then SIGKILL after a bound, and reaps it.
//
// Thread-compatible. Call Start on the test's own thread: the death signal
// follows the thread that forks, and a thread that ends would take the peer
// with it.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hbtest {

class PeerProcess {
 public:
  // Makes the argument list for a port; may write files that name it.
  using ArgvForPort = std::function<std::vector<std::string>(uint16_t port)>;

  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // argv[0] is a program name, looked up on PATH, /usr/sbin and /usr/bin, or
  // a path. Waits until the program listens on `address`:port.
  testing::AssertionResult Start(const std::string& dir, const ArgvForPort& argv_for_port,
                                 const std::string& address = "127.0.0.1");
  void Stop();

  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // What the program wrote to standard output and error so far.
  std::string Output() const;

  // A port on `address` that nothing listens on right now.
  static uint16_t PickFreePort(const std::string& address = "127.0.0.1");
  // The program's full path; empty when it is not installed.
  static std::string FindProgram(const std::string& name);
  // Runs a program (found as by FindProgram) to its end with its output
  // discarded, for a peer's set-up and control commands; its exit status,
  // -1 when it did not start or did not exit normally.
  static int RunToEnd(const std::vector<std::string>& argv);

 private:
  testing::AssertionResult StartOnce(const std::string& dir, const std::vector<std::string>& argv,
                                     const std::string& address, bool* port_taken);
  bool Spawn(const std::string& path, const std::vector<std::string>& argv, const std::string& dir,
             int* error);
  bool ExitedNow();

  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string log_path_;
};

}  // namespace hbtest

#endif  // TESTS_SUPPORT_PEER_PROCESS_H_
