// Example host: runs one whole client session of the library and prints each
// step with its result and time.
//
//   example_host [--data-dir DIR] [--http URL]
//                [--xmpp HOST:PORT --jid USER@DOMAIN --password-file FILE]
//
// Without options the session runs on this machine alone: it starts nginx
// (HTTP and HTTPS) and prosody (XMPP) on loopback ports of its own, with
// configurations in temporary directories, and stops them at the end, also
// after a failure or Ctrl-C. The exit status is 0 only when every step
// passed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/log/log.h"
#include "common/log/logging.h"
#include "core/threading/looper_thread.h"
#include "examples/archive_step.h"
#include "examples/child_step.h"
#include "examples/download_step.h"
#include "examples/local_peers.h"
#include "examples/main_thread_pump.h"
#include "examples/network_steps.h"
#include "examples/session.h"
#include "examples/session_context.h"
#include "examples/session_options.h"
#include "examples/session_store.h"
#include "examples/xmpp_step.h"
#include "platform/message_window.h"
#include "tests/support/temp_dir.h"

namespace example {
namespace {

using base::threading::LooperThread;

std::string DefaultDataDir() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  std::string base = data_home != nullptr && *data_home == '/' ? data_home : "";
  if (base.empty()) {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : ".") + "/.local/share";
  }
  return base + "/huddle_example_host";
}

// Step 1: the process-wide loopers on this thread (main) and four looper
// threads, and the logger writing into the data directory.
StepResult StartRuntime(const SessionContext& context) {
  base::log::SetLogPrintf(false);  // standard output is the session's
  base::log::SetLogDir(context.log_dir.c_str());
  LooperThread::InitializeLoopers("example");
  HB_LOG_CP << "example session started";
  auto answered = std::make_shared<std::atomic<int>>(0);
  for (int id = 1; id <= 5; ++id) {
    LooperThread::LooperById(id)->PostRunnable(
        [answered] {
          ++*answered;
          WakeMainThread();
        },
        0);
  }
  if (!PumpUntil([&] { return answered->load() == 5; }, kStepWait)) {
    return StepResult::Failed("only " + std::to_string(answered->load()) +
                              " of 5 loopers ran a task");
  }
  return StepResult::Ok("main, io, worker, file and isolatework loopers running; log directory " +
                        context.log_dir);
}

// Step 9: every looper thread joined, then the log flushed and closed.
StepResult StopRuntime(const SessionContext& context) {
  HB_LOG_CP << "example session stopping";
  LooperThread::UnInitializeLoopers();
  platform::window::RunPending();  // the main looper's window goes here
  base::log::UnitializeLogger();
  std::string files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(context.log_dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("hbp_", 0) == 0 && entry.path().extension() == ".log") {
      files += (files.empty() ? "" : ", ") + name;
    }
  }
  if (files.empty()) return StepResult::Failed("no log file in " + context.log_dir);
  return StepResult::Ok("loopers joined, log closed (" + files + ")");
}

int RunSession(const SessionOptions& options) {
  SessionContext context;
  context.data_dir = options.data_dir.empty() ? DefaultDataDir() : options.data_dir;
  context.log_dir = context.data_dir + "/logs";
  std::error_code error;
  std::filesystem::create_directories(context.log_dir, error);
  if (error) {
    std::fprintf(stderr, "example_host: cannot create %s: %s\n", context.log_dir.c_str(),
                 error.message().c_str());
    return 1;
  }
  std::unique_ptr<hbtest::TempDir> scratch;
  try {
    scratch = std::make_unique<hbtest::TempDir>("huddle-example");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "example_host: %s\n", e.what());
    return 1;
  }
  context.scratch_dir = scratch->path();

  std::printf("huddle_base_x64 example host: one client session (data in %s)\n",
              context.data_dir.c_str());
  LocalPeers peers;
  peers.Start(options, &context, stdout);

  Session session(stdout);
  SessionStore store;
  session.Run(1, "loopers and logger start", [&] { return StartRuntime(context); });
  session.Run(2, "settings and history", [&] {
    StepResult result = store.Open(context.data_dir);
    if (result.ok) session.SetRecorder([&](const StepRecord& r) { store.RecordStep(r); });
    return result;
  });
  session.Run(3, "DNS lookup", [&] { return LookUpServerName(context); });
  session.Run(4, "HTTPS GET, then reuse", [&] { return FetchPageTwice(&context); });
  session.Run(5, "download and MD5 check", [&] { return DownloadAndCheck(&context, stdout); });
  if (context.downloaded_path.empty()) {
    session.Skip(6, "zip and unzip", "needs the file of step 5");
  } else {
    session.Run(6, "zip and unzip", [&] { return ZipAndUnzip(context); });
  }
  session.Run(7, "XMPP login and messages", [&] { return ExchangeXmppMessages(context); });
  session.Run(8, "child process over IPC", [&] { return AskChildThroughRouter(context); });
  UninstallDualResolver();
  peers.Stop();
  session.RunAlways(9, "loopers and logger stop", [&] { return StopRuntime(context); });
  session.SetRecorder(nullptr);
  store.Close();
  session.PrintSummary();
  if (Interrupted()) return 130;  // as a shell reports Ctrl-C
  return session.AllPassed() ? 0 : 1;
}

}  // namespace
}  // namespace example

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (example::IsIpcChild(args)) return example::RunIpcChild(args);
  example::SessionOptions options;
  std::string error;
  if (!example::ParseSessionOptions(args, &options, &error)) {
    std::fprintf(stderr, "example_host: %s\n(example_host --help lists the options)\n",
                 error.c_str());
    return 2;
  }
  if (options.help) {
    example::PrintUsage(stdout);
    return 0;
  }
  example::InstallInterruptHandlers();
  return example::RunSession(options);
}
