// Feeds arbitrary bytes as an archive to the unzipper, extracting into a
// fresh directory on a looper thread. Besides the sanitizers it checks that
// every job answers and that nothing appears beside the destination.

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "common/log/log.h"
#include "common/utils/file_util.h"
#include "core/file/file_unzipper.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/temp_dir.h"

namespace {

hbtest::RunningLooper& Looper() {
  static hbtest::RunningLooper* looper = [] {
    base::log::SetLogLevel(base::log::kLogFault);  // quiet: a log line per bad entry
    return new hbtest::RunningLooper("unzip_fuzz");
  }();
  return *looper;
}

// The names directly in dir.
int CountEntries(const std::string& dir) {
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  closedir(stream);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hbtest::RunningLooper& looper = Looper();
  const hbtest::TempDir scratch("unzip_fuzz");
  const std::string& work = scratch.path();
  const std::string archive = work + "/in.zip";
  const std::string dest = work + "/dest";
  {
    int fd = util::file::OpenFile(archive, UV_FS_O_WRONLY | UV_FS_O_CREAT, 0600);
    if (fd < 0) abort();
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) abort();
    util::file::CloseFile(fd);
  }
  auto request = std::make_unique<base::file::FileUnzipper::Request>();
  request->zip_path = archive;
  request->dest_dir = dest;
  auto answered = std::make_shared<std::promise<int>>();
  auto unzipper = base::file::CreateFileUnzipper(
      std::move(request), looper.looper(),
      [answered](base::file::FileUnzipper*, base::file::FileUnzipper::Response* response) {
        answered->set_value(response->code);
      });
  if (!unzipper->Start()) abort();
  if (answered->get_future().wait_for(hbtest::kLongWait) != std::future_status::ready) abort();
  unzipper.reset();
  looper.RunSync([] {});
  // in.zip and dest at the most: an entry that got out would stand here.
  if (CountEntries(work) > 2) abort();
  return 0;
}
