// Example host: shows how a client module drives the library.
//
//   example_host <log-directory>
//
// Points the log at the directory, logs at several levels from several
// threads, starts the loopers and passes work around all five of them while
// this thread pumps the main looper's window messages, stops the loopers,
// hears a sleep, a wake-up and a network change on this thread, shuts the
// logger down and prints the hour file(s) it wrote.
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
#include "core/threading/looper_thread.h"
#include "common/utils/time_util.h"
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
    HB_LOG_INFO << "round " << r << ": " << what << " on "
                << LooperThread::CurrentLooper()->Name();
  };
  LooperThread::IOLooper()->PostRunnable([=] {
    hop("io", round);
    LooperThread::WorkerLooper()->PostRunnable([=] {
      hop("worker", round);
      LooperThread::FileLooper()->PostRunnable([=] {
        hop("file", round);
        LooperThread::IsolateWorkerLooper()->PostRunnable([=] {
          hop("isolatework", round);
          LooperThread::IOLooper()->PostRunnable([=] {
            LooperThread::MainLooper()->PostRunnable([=] {
              hop("back", round);
              *done = true;
            }, 0);
          }, 0);
        }, 0);
      }, 0);
    }, 0);
  }, 0);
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
