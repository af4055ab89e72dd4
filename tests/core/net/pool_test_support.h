#ifndef TESTS_CORE_NET_POOL_TEST_SUPPORT_H_
#define TESTS_CORE_NET_POOL_TEST_SUPPORT_H_

// A Connection whose activity the test sets, recording the delegate calls
// the pool makes and the thread its last reference went on.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/net/connection.h"
#include "tests/support/wait.h"

namespace hbtest {

class FakePoolConnection : public base::net::Connection {
 public:
  explicit FakePoolConnection(std::string host = "fake.test") {
    statistics_.host = std::move(host);
  }
  ~FakePoolConnection() override {
    if (destroyed_on) *destroyed_on = std::this_thread::get_id();
  }

  bool IsActive() override { return active.load(); }
  bool Connect() override { return true; }
  bool Disconnect() override {
    calls.Add("disconnect");
    return true;
  }
  bool TlsHandshake() override { return false; }
  bool Socks5Handshake() override { return true; }
  bool Send(const std::string&) override { return false; }
  bool Send(const uint8_t*, size_t) override { return false; }
  bool Send(std::shared_ptr<std::vector<uint8_t>>) override { return false; }
  void ClearDelegate() override {
    delegate.store(nullptr);
    calls.Add("clear");
  }
  const Statistics& GetStatistics() override { return statistics_; }
  void SetDelegate(base::net::ConnectionDelegate* d) override {
    delegate.store(d);
    calls.Add("set");
  }

  std::atomic<bool> active{true};
  std::atomic<base::net::ConnectionDelegate*> delegate{nullptr};
  Recorder<std::string> calls;
  // Where the destructor writes its thread's id.
  std::shared_ptr<std::thread::id> destroyed_on;

 private:
  Statistics statistics_;
};

}  // namespace hbtest

#endif  // TESTS_CORE_NET_POOL_TEST_SUPPORT_H_
