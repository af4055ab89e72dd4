#ifndef TESTS_CORE_NET_TCP_TEST_SUPPORT_H_
#define TESTS_CORE_NET_TCP_TEST_SUPPORT_H_

// Helpers of the socket-level connection tests: a delegate that records
// what the transport reports, socket addresses and a way to run code on a
// looper and wait for it.

#include <uv.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/net/net_connection.h"
#include "core/threading/looper.h"
#include "tests/support/loopback_server.h"

namespace hbtest {

// Records every transport event as a line ("connected", "socks5", "tls",
// "data", "disconnected -298 -26") and every received byte. Runs of "data"
// events show as one line. `on_connected` runs inside OnConnected.
class RecordingNetDelegate : public base::net::NetConnection::Delegate {
 public:
  void OnConnected() override { Add("connected", on_connected); }
  void OnTlsHandshaked() override { Add("tls", nullptr); }
  void OnSocks5Handshaked() override { Add("socks5", nullptr); }
  void OnDataSent(unsigned long long size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_ += size;
    changed_.notify_all();
  }
  void OnDataReceived(uint8_t* data, unsigned long long len) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(reinterpret_cast<const char*>(data), len);
      if (events_.empty() || events_.back() != "data") events_.push_back("data");
      changed_.notify_all();
    }
    if (on_data) on_data();
  }
  void OnDisconnected(base::net::ConnectionErrCode code, int detail) override {
    Add("disconnected " + std::to_string(static_cast<int>(code)) + " " + std::to_string(detail),
        nullptr);
  }

  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::string received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  unsigned long long sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  // Waits (bounded) until an event line equals `event`.
  bool WaitForEvent(const std::string& event) const {
    return WaitUntil([&] {
      for (const std::string& e : events_) {
        if (e == event) return true;
      }
      return false;
    });
  }
  bool WaitForDisconnect() const {
    return WaitUntil(
        [&] { return !events_.empty() && events_.back().rfind("disconnected", 0) == 0; });
  }
  bool WaitForReceived(size_t bytes) const {
    return WaitUntil([&] { return received_.size() >= bytes; });
  }
  bool WaitForSent(unsigned long long bytes) const {
    return WaitUntil([&] { return sent_ >= bytes; });
  }

  std::function<void()> on_connected;
  std::function<void()> on_data;

 private:
  void Add(const std::string& event, const std::function<void()>& then) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    }
    if (then) then();
  }
  template <typename Predicate>
  bool WaitUntil(Predicate predicate) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPeerWait, predicate);
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;
  std::string received_;
  unsigned long long sent_ = 0;
};

// The socket address of an IPv4 or IPv6 literal and a port.
inline sockaddr_storage SocketAddress(const std::string& ip, int port) {
  sockaddr_storage storage = {};
  if (ip.find(':') != std::string::npos) {
    uv_ip6_addr(ip.c_str(), port, reinterpret_cast<sockaddr_in6*>(&storage));
  } else {
    uv_ip4_addr(ip.c_str(), port, reinterpret_cast<sockaddr_in*>(&storage));
  }
  return storage;
}

// Runs fn on the looper's thread and waits for it.
inline void RunOn(const std::shared_ptr<base::threading::Looper>& looper,
                  const std::function<void()>& fn) {
  std::promise<void> done;
  looper->PostRunnable(
      [&] {
        fn();
        done.set_value();
      },
      0);
  done.get_future().wait();
}

// Bytes that differ from one position to the next, so a misplaced piece shows.
inline std::string PatternBytes(size_t size, size_t seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(((i + seed) * 131 + (i + seed) / 251) & 0xff);
  }
  return bytes;
}

}  // namespace hbtest

#endif  // TESTS_CORE_NET_TCP_TEST_SUPPORT_H_
