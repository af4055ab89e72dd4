#ifndef TESTS_SUPPORT_FAKE_NAME_SERVER_H_
#define TESTS_SUPPORT_FAKE_NAME_SERVER_H_

// A name server for tests that run inside a network namespace of their own:
// a UDP socket on 127.0.0.1 port 53 (only a namespace's root may bind it)
// that answers every query NXDOMAIN at once, after a delay, or not until
// Release, as told. Answers echo the query's id and question. Runs on a
// thread of its own until destroyed.
//
// Thread safety: every member may be called from any thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hbtest {

class FakeNameServer {
 public:
  enum class Mode { kAnswerAtOnce, kAnswerLate, kHold };

  // Binds 127.0.0.1:port; ok() tells whether that worked.
  explicit FakeNameServer(uint16_t port = 53);
  ~FakeNameServer();
  FakeNameServer(const FakeNameServer&) = delete;
  FakeNameServer& operator=(const FakeNameServer&) = delete;

  bool ok() const { return fd_ >= 0; }
  void SetMode(Mode mode, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // Answers every held query now, and later ones at once.
  void Release();
  // Queries received so far.
  int queries() const;

 private:
  struct Pending {
    std::vector<uint8_t> answer;
    std::vector<uint8_t> peer;  // sockaddr_in bytes
    std::chrono::steady_clock::time_point due;
  };

  void Serve();
  void Receive();
  void SendDue();

  int fd_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  Mode mode_ = Mode::kAnswerAtOnce;
  std::chrono::milliseconds delay_{0};
  std::deque<Pending> pending_;
  int queries_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace hbtest

#endif  // TESTS_SUPPORT_FAKE_NAME_SERVER_H_
