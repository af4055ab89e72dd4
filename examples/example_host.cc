// Example host: shows how a client module drives the library.
//
//   example_host <log-directory>
//
// Points the log at the directory, logs at several levels from several
// threads, starts the loopers and passes work around all five of them while
// this thread pumps the main looper's window messages, stops the loopers,
// sends a line over a TCP connection to an echo server of its own on
// loopback and prints the answer and the connection's statistics, sends a
// request over a named pipe to a server of its own and prints the reply, hears a
// sleep, a wake-up and a network change on this thread, shuts the logger
// down and prints the hour file(s) it wrote.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/log/logging.h"
#include "common/utils/app_lifecycle_util.h"
#include "common/utils/network_util.h"
#include "common/utils/time_util.h"
#include "core/net/connection_factory.h"
#include "core/threading/looper_thread.h"
#include "examples/ipc_exchange.h"
#include "platform/message_window.h"
#include "platform/network_watcher.h"
#include "platform/system_events.h"

namespace {

void LogFromWorker(int worker) {
  for (int i = 0; i < 5; ++i) {
    HB_LOG_DEBUG << "worker " << worker << " step " << i;
  }
  HB_LOG_INFO << "worker " << worker << " done";
}

using base::threading::LooperThread;

// One relay of callbacks: main -> io -> worker -> file -> isolatework -> io
// -> main. The isolated looper may not post to main, so it hands back
// through io. Every hop logs on its looper's thread.
void RelayAroundTheLoopers(int round, bool* done) {
  auto hop = [](const char* what, int r) {
    HB_LOG_INFO << "round " << r << ": " << what << " on " << LooperThread::CurrentLooper()->Name();
  };
  LooperThread::IOLooper()->PostRunnable(
      [=] {
        hop("io", round);
        LooperThread::WorkerLooper()->PostRunnable(
            [=] {
              hop("worker", round);
              LooperThread::FileLooper()->PostRunnable(
                  [=] {
                    hop("file", round);
                    LooperThread::IsolateWorkerLooper()->PostRunnable(
                        [=] {
                          hop("isolatework", round);
                          LooperThread::IOLooper()->PostRunnable(
                              [=] {
                                LooperThread::MainLooper()->PostRunnable(
                                    [=] {
                                      hop("back", round);
                                      *done = true;
                                    },
                                    0);
                              },
                              0);
                        },
                        0);
                  },
                  0);
            },
            0);
      },
      0);
}

// A one-connection echo server on 127.0.0.1, on a thread of its own.
class EchoServer {
 public:
  EchoServer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listen_fd_, 1) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      int fd = accept(listen_fd_, nullptr, nullptr);
      char buffer[4096];
      ssize_t n;
      while (fd >= 0 && (n = recv(fd, buffer, sizeof(buffer), 0)) > 0) {
        if (send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
      }
      if (fd >= 0) close(fd);
    });
  }
  ~EchoServer() {
    shutdown(listen_fd_, SHUT_RDWR);
    close(listen_fd_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Sends one line when connected and keeps the echo.
class EchoClient : public base::net::ConnectionDelegate {
 public:
  void OnConnected(base::net::Connection* connection) override {
    connection->Send("hello from the example host\n");
  }
  void OnDataSent(base::net::Connection*, unsigned long long) override {}
  void OnTlsHandshakeDone(base::net::Connection*) override {}
  void OnDataReceived(base::net::Connection*, unsigned char* data,
                      unsigned long long len) override {
    answer.append(reinterpret_cast<char*>(data), len);
    if (!answer.empty() && answer.back() == '\n') done.store(true);
  }
  void OnDisconnected(base::net::Connection*, base::net::ConnectionErrCode code) override {
    std::fprintf(stderr, "echo connection ended: %d\n", static_cast<int>(code));
    done.store(true);
  }
  std::string answer;  // written on the io looper, read once done
  std::atomic<bool> done{false};
};

// A line over TCP to the echo server, on the io looper; false without an answer.
bool RunEcho() {
  EchoServer server;
  EchoClient client;
  auto properties = std::make_shared<base::net::NetConnectionProperties>();
  properties->host = "127.0.0.1";
  properties->port = server.port();
  auto connection = base::net::CreateConnection(base::net::ConnectionType::Tcp, &client, properties,
                                                LooperThread::IOLooper());
  connection->Connect();
  bool ok =
      platform::window::RunUntil([&] { return client.done.load(); }, std::chrono::seconds(30));
  connection->Disconnect();
  connection->ClearDelegate();
  const base::net::Connection::Statistics& statistics = connection->GetStatistics();
  std::printf("echo: %s", client.answer.c_str());
  std::printf("statistics: host %s, ip %s, port %d, dns %llu ms, connect %llu ms\n",
              statistics.host.c_str(), statistics.ip.c_str(), statistics.port,
              static_cast<unsigned long long>(statistics.dns_cost_time),
              static_cast<unsigned long long>(statistics.connect_cost_time));
  return ok && !client.answer.empty();
}

// Returns false when the relay did not come back.
bool RunLoopers() {
  LooperThread::InitializeLoopers("example");
  bool ok = true;
  for (int round = 0; round < 3 && ok; ++round) {
    bool done = false;
    RelayAroundTheLoopers(round, &done);
    // The host's own message loop: the main looper runs inside it.
    ok = platform::window::RunUntil([&] { return done; }, std::chrono::seconds(30));
  }
  bool delayed = false;
  LooperThread::MainLooper()->PostRunnable([&] { delayed = true; }, 20);
  ok = ok && platform::window::RunUntil([&] { return delayed; }, std::chrono::seconds(30));
  ok = ok && RunEcho();
  ok = ok && RunIpcExchange();
  HB_LOG_INFO << "loopers relayed work, stopping them";
  LooperThread::UnInitializeLoopers();
  platform::window::RunPending();  // the main looper's window goes here
  return ok;
}

// Lifecycle and network listeners hear their events on this thread while it
// pumps; the events here come from another thread, as the system's would.
class EventLog : public util::applifecycle::IAppLifecycleListener,
                 public util::networkinfo::INetworkListener {
 public:
  virtual ~EventLog() = default;
  void OnAppResumed(uint64_t frozen_ms) override {
    HB_LOG_INFO << "resumed after " << frozen_ms << " ms";
    ++heard;
  }
  void OnAppSuspended() override {
    HB_LOG_INFO << "suspended";
    ++heard;
  }
  void OnNetworkChanged(util::networkinfo::INetworkInfo* info) override {
    HB_LOG_INFO << "network now " << util::networkinfo::GetNetworkTypeStr()
                << (info->IsConnected() ? ", connected" : ", disconnected");
    ++heard;
  }
  int heard = 0;
};

bool RunSystemEvents() {
  util::applifecycle::InitializeAppLifecycleManager();
  util::networkinfo::InitializeNetworkAdapter();
  EventLog events;
  util::applifecycle::AddAppLifecycleListener(&events);
  util::networkinfo::AddNetworkListener(&events);
  std::thread([] {
    platform::power::PostSuspend();
    platform::power::PostResumeAutomatic();
    platform::network::InjectConnectivity(0);
  }).join();
  bool ok = platform::window::RunUntil([&] { return events.heard >= 3; }, std::chrono::seconds(30));
  util::networkinfo::UninitializeNetworkAdapter();
  util::applifecycle::UninitializeAppLifecycleManager();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <log-directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }

  base::log::SetLogPrintf(false);
  base::log::SetLogDir(dir.c_str());
  util::time::SetServerTimestamp(util::time::GetTimestampMsec());
  HB_LOG_CP << "example host started, server time "
            << util::time::GetServerTimestampMsec(util::time::kClockSteady);

  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) workers.emplace_back(LogFromWorker, w);
  for (std::thread& t : workers) t.join();
  if (!RunLoopers()) {
    std::fprintf(stderr, "the loopers did not relay the work\n");
    return 1;
  }
  if (!RunSystemEvents()) {
    std::fprintf(stderr, "the lifecycle and network events did not arrive\n");
    return 1;
  }
  HB_LOG_WARNING << "a warning, for the level column";
  HB_LOG_ERROR << "an error, for the level column";
  HB_LOG_INFO << "example host stopping";
  base::log::UnitializeLogger();

  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("hbp_", 0) == 0 && entry.path().extension() == ".log") {
      std::printf("%s\n", entry.path().string().c_str());
      ++files;
    }
  }
  return files > 0 ? 0 : 1;
}
