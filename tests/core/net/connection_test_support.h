#ifndef TESTS_CORE_NET_CONNECTION_TEST_SUPPORT_H_
#define TESTS_CORE_NET_CONNECTION_TEST_SUPPORT_H_

// Helpers of the connection client tests: a delegate that records what the
// client reports, a resolver the test scripts, and a builder that makes
// transports the test controls.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/net/connection.h"
#include "core/net/connection_builder.h"
#include "core/net/dns_resolver.h"
#include "core/net/net_connection.h"
#include "tests/support/wait.h"

namespace hbtest {

// Event lines: "dns <ip>", "connected", "tls", "data <text>", "hint <code>
// <detail>", "disconnected <code>". Hooks run inside the callbacks.
class RecordingConnectionDelegate : public base::net::ConnectionDelegate {
 public:
  void OnConnected(base::net::Connection* connection) override {
    events.Add("connected");
    if (on_connected) on_connected(connection);
  }
  void OnDataSent(base::net::Connection*, unsigned long long size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_ += size;
  }
  void OnTlsHandshakeDone(base::net::Connection* connection) override {
    events.Add("tls");
    if (on_tls) on_tls(connection);
  }
  void OnDataReceived(base::net::Connection*, unsigned char* data,
                      unsigned long long len) override {
    events.Add("data " + std::string(reinterpret_cast<char*>(data), len));
  }
  void OnDisconnected(base::net::Connection* connection,
                      base::net::ConnectionErrCode code) override {
    events.Add("disconnected " + std::to_string(static_cast<int>(code)));
    if (on_disconnected) on_disconnected(connection);
  }
  void OnBadConnectionHint(const std::string&, const std::string&,
                           base::net::ConnectionErrCode code, int detail) override {
    events.Add("hint " + std::to_string(static_cast<int>(code)) + " " + std::to_string(detail));
    if (on_hint) on_hint();
  }
  void OnDnsResolved(unsigned long long, const std::string& ip) override {
    events.Add("dns " + ip);
  }

  // True once an event equal to `line` is in.
  bool WaitForEvent(const std::string& line, size_t nth = 1) const {
    return events.WaitFor([&](const std::string& e) { return e == line; }, nth).has_value();
  }
  bool WaitForPrefix(const std::string& prefix) const {
    return events.WaitFor([&](const std::string& e) { return e.rfind(prefix, 0) == 0; })
        .has_value();
  }
  size_t Count(const std::string& line) const {
    size_t n = 0;
    for (const std::string& e : events.values()) n += e == line;
    return n;
  }

  Recorder<std::string> events;
  std::function<void(base::net::Connection*)> on_connected;
  std::function<void(base::net::Connection*)> on_tls;
  std::function<void(base::net::Connection*)> on_disconnected;
  std::function<void()> on_hint;

 private:
  std::mutex mutex_;
  unsigned long long sent_ = 0;
};

// Records every lookup, cancel and mark. Each lookup is held until the test
// answers it, answered at once with a fixed failure, or passed to the local
// resolver.
class ScriptedResolver : public base::net::DnsResolver {
 public:
  enum class Mode { kHold, kFail, kForwardToLocal };
  explicit ScriptedResolver(Mode mode, int fail_code = -118) : mode_(mode), fail_code_(fail_code) {}

  void DoLookup(std::shared_ptr<base::threading::Looper> looper,
                std::shared_ptr<base::net::DnsRequest> request) override {
    if (mode_ == Mode::kHold) {
      std::lock_guard<std::mutex> lock(mutex_);
      held_.push_back({looper, request});
    }
    lookups.Add(request->Host());  // after the hold: a waiter may answer at once
    if (mode_ == Mode::kForwardToLocal) {
      GetLocal()->DoLookup(std::move(looper), std::move(request));
    } else if (mode_ == Mode::kFail) {
      base::net::DnsResult result;
      result.error = fail_code_;
      NotifyResponse(looper, request, result);
    }
  }
  void Cancel(std::shared_ptr<base::net::DnsRequest> request) override {
    cancels.Add(request->Host());
    request->Cancel();
    if (mode_ == Mode::kForwardToLocal) GetLocal()->Cancel(request);
  }
  void MarkAddress(const std::string& host, const std::string& ip, bool ok) override {
    marks.Add(host + " " + ip + (ok ? " ok" : " failed"));
  }

  // Answers held lookup `index` (from 0) with `ip`; false when none is held.
  bool Answer(size_t index, const std::string& ip) {
    Held held;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (index >= held_.size()) return false;
      held = held_[index];
    }
    base::net::DnsResult result;
    base::net::InetAddress address;
    address.ip = ip;
    result.addresses.push_back(address);
    NotifyResponse(held.looper, held.request, result);  // delivered on the looper
    return true;
  }

  Recorder<std::string> lookups;
  Recorder<std::string> cancels;
  Recorder<std::string> marks;

 private:
  struct Held {
    std::shared_ptr<base::threading::Looper> looper;
    std::shared_ptr<base::net::DnsRequest> request;
  };
  const Mode mode_;
  const int fail_code_;
  std::mutex mutex_;
  std::vector<Held> held_;
};

// A transport that records its calls and never connects by itself; the
// test may report events through its delegate.
class FakeNetConnection : public base::net::NetConnection {
 public:
  explicit FakeNetConnection(std::weak_ptr<base::net::NetConnection::Delegate> delegate)
      : delegate_(std::move(delegate)) {}
  void Connect(const std::string& ip, void*) override { calls.Add("connect " + ip); }
  void Send(std::shared_ptr<std::vector<uint8_t>> data) override {
    calls.Add("send " + std::string(data->begin(), data->end()));
  }
  void Disconnect() override { calls.Add("disconnect"); }
  void SetConnectionId(const std::string&) override {}
  void TlsHandshake() override { calls.Add("tls"); }
  void Socks5Handshake() override { calls.Add("socks5"); }
  void Reset() override {}
  std::shared_ptr<base::net::NetConnection::Delegate> delegate() { return delegate_.lock(); }

  Recorder<std::string> calls;

 private:
  std::weak_ptr<base::net::NetConnection::Delegate> delegate_;
};

// Makes FakeNetConnections (or nothing, with `make_nothing`), keeping each.
class FakeBuilder : public base::net::ConnectionBuilder {
 public:
  explicit FakeBuilder(bool make_nothing = false) : make_nothing_(make_nothing) {}
  std::shared_ptr<base::net::NetConnection> CreateConnection(
      std::shared_ptr<base::net::NetConnectionProperties>,
      std::weak_ptr<base::net::NetConnection::Delegate> delegate) override {
    builds.Add(1);
    if (make_nothing_) return nullptr;
    auto made = std::make_shared<FakeNetConnection>(std::move(delegate));
    std::lock_guard<std::mutex> lock(mutex_);
    made_.push_back(made);
    return made;
  }
  std::shared_ptr<FakeNetConnection> made(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return index < made_.size() ? made_[index] : nullptr;
  }

  Recorder<int> builds;

 private:
  const bool make_nothing_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<FakeNetConnection>> made_;
};

}  // namespace hbtest

#endif  // TESTS_CORE_NET_CONNECTION_TEST_SUPPORT_H_
