// Example host: shows how a client module drives the library.
//
//   example_host <log-directory>
//
// Points the log at the directory, logs at several levels from several
// threads, shuts the logger down and prints the hour file(s) it wrote.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/log/logging.h"
#include "common/utils/time_util.h"

namespace {

void LogFromWorker(int worker) {
  for (int i = 0; i < 5; ++i) {
    HB_LOG_DEBUG << "worker " << worker << " step " << i;
  }
  HB_LOG_INFO << "worker " << worker << " done";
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
