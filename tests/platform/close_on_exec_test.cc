// Every descriptor the library opens is close-on-exec. One row per component
// that opens a descriptor and can be made to hold it: the row opens, the
// table lists the descriptors the process gained (/proc/self/fd before and
// after) and checks FD_CLOEXEC on each, then the row lets go. Readers that
// hold their file for one call are caught mid-read on a FIFO, or read
// through a helper that has its own row (the stream factories, OpenFile).
// test-label: threading

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uv.h>
#include <zip.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/log/log.h"
#include "common/log/logger.h"
#include "common/log/logging.h"
#include "common/pkv/pkv.h"
#include "common/utils/file_util.h"
#include "core/file/file_unzipper.h"
#include "core/file/file_zipper.h"
#include "platform/message_window.h"
#include "platform/network_watcher.h"
#include "platform/registry.h"
#include "platform/registry_watcher.h"
#include "platform/system_root.h"
#include "tests/core/file/zip_job_support.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

using hbtest::Gate;
using hbtest::RunningLooper;

// Descriptor -> what it refers to.
std::map<int, std::string> OpenDescriptors() {
  std::map<int, std::string> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::stoi(entry->d_name);
    if (fd == dirfd(dir)) continue;
    char target[512] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof(target) - 1) < 0) continue;
    fds[fd] = target;
  }
  closedir(dir);
  return fds;
}

std::map<int, std::string> Gained(const std::map<int, std::string>& before) {
  std::map<int, std::string> gained;
  for (const auto& [fd, target] : OpenDescriptors()) {
    auto it = before.find(fd);
    if (it == before.end() || it->second != target) gained[fd] = target;
  }
  return gained;
}

bool IsOpenTo(const std::string& target) {
  for (const auto& [fd, name] : OpenDescriptors()) {
    if (name == target) return true;
  }
  return false;
}

void WriteArchive(const std::string& path) {
  zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(archive, nullptr);
  zip_fileinfo info{};
  ASSERT_EQ(zipOpenNewFileInZip64(archive, "entry.txt", &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
            ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(archive, "contents", 8), ZIP_OK);
  ASSERT_EQ(zipCloseFileInZip(archive), ZIP_OK);
  ASSERT_EQ(zipClose(archive, nullptr), ZIP_OK);
}

// What a row needs: a scratch directory and a running looper thread, both
// made before the first listing.
struct Context {
  hbtest::TempDir dir;
  RunningLooper looper;
};

// Lets go of what the row opened.
using Closer = std::function<void()>;

// Holds the looper on a task posted right after the job's Start, so that
// the job keeps its descriptors while the table lists them.
Closer HoldLooperAfterStart(RunningLooper& looper, std::function<void()> start,
                            std::shared_ptr<hbtest::ResponseRecorder> responses) {
  auto entered = std::make_shared<Gate>();
  auto release = std::make_shared<Gate>();
  start();
  looper.looper()->PostRunnable(
      [entered, release] {
        entered->Open();
        release->Wait();
      },
      0);
  EXPECT_TRUE(entered->Wait());
  return [release, responses] {
    release->Open();
    EXPECT_TRUE(responses->WaitForResponse());
    EXPECT_EQ(responses->codes(), std::vector<int>{0});
  };
}

Closer OpenUnzipJob(Context& c) {
  const std::string archive = c.dir.File("in.zip");
  WriteArchive(archive);
  auto request = std::make_unique<base::file::FileUnzipper::Request>();
  request->zip_path = archive;
  request->dest_dir = c.dir.File("unzipped");
  auto responses = std::make_shared<hbtest::ResponseRecorder>();
  std::shared_ptr<base::file::FileUnzipper> job = base::file::CreateFileUnzipper(
      std::move(request), c.looper.looper(),
      [responses](base::file::FileUnzipper*, base::file::FileUnzipper::Response* r) {
        responses->Record(r->code);
      });
  Closer release = HoldLooperAfterStart(
      c.looper, [job] { EXPECT_TRUE(job->Start()); }, responses);
  EXPECT_TRUE(IsOpenTo(archive));
  // The archive is only read: minizip's read mode is not opened for writing.
  for (const auto& [fd, target] : OpenDescriptors()) {
    if (target == archive) {
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    }
  }
  return [release, job] { release(); };
}

Closer OpenZipJob(Context& c) {
  const std::string source = c.dir.File("source.txt");
  hbtest::WriteFile(source, "to be zipped");
  auto request = std::make_unique<base::file::FileZipper::Request>();
  request->zip_path = c.dir.File("out.zip");
  request->files = {source};
  auto responses = std::make_shared<hbtest::ResponseRecorder>();
  std::shared_ptr<base::file::FileZipper> job = base::file::CreateFileZipper(
      std::move(request), c.looper.looper(),
      [responses](base::file::FileZipper*, base::file::FileZipper::Response* r) {
        responses->Record(r->code);
      });
  Closer release = HoldLooperAfterStart(
      c.looper, [job] { EXPECT_TRUE(job->Start()); }, responses);
  EXPECT_TRUE(IsOpenTo(c.dir.File("out.zip")));
  return [release, job] { release(); };
}

Closer OpenInputStream(Context& c) {
  const std::string path = c.dir.File("in.txt");
  hbtest::WriteFile(path, "text");
  auto stream = std::make_shared<std::ifstream>(util::file::CreateIfStream(path, 0));
  EXPECT_TRUE(stream->is_open());
  return [stream] { stream->close(); };
}

Closer OpenOutputStream(Context& c) {
  auto stream = std::make_shared<std::ofstream>(
      util::file::CreateOfStream(c.dir.File("out.txt"), util::file::kStreamTrunc));
  EXPECT_TRUE(stream->is_open());
  return [stream] { stream->close(); };
}

// Through OpenFile go ReadFileContent (the stored-version read of a store)
// and the exclusive opens of the file jobs.
Closer OpenWithFileHelper(Context& c) {
  const std::string path = c.dir.File("helper.bin");
  hbtest::WriteFile(path, "bytes");
  const int plain = util::file::OpenFile(path, UV_FS_O_RDONLY, 0600);
  const int held =
      util::file::OpenFile(c.dir.File("held.bin"),
                           UV_FS_O_RDWR | UV_FS_O_CREAT | util::file::kFsOpenExclusiveLock, 0600);
  EXPECT_GE(plain, 0);
  EXPECT_GE(held, 0);
  return [plain, held] {
    util::file::CloseFile(plain);
    util::file::CloseFile(held);
  };
}

// ReadSystemFile reads through platform::ReadWholeFile, as registry values
// do; a FIFO whose writer the row keeps open holds the reader in its read.
Closer ReadSystemFileMidRead(Context& c) {
  platform::SetSystemRoot(c.dir.path());
  const std::string fifo = c.dir.File("fifo");
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The row's own end, close-on-exec too; O_RDWR never blocks.
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  auto text = std::make_shared<std::string>();
  auto read = std::make_shared<bool>(false);
  auto reader = std::make_shared<std::thread>(
      [text, read] { *read = platform::ReadSystemFile("/fifo", *text); });
  // The test's own descriptor counts once; the reader's makes two.
  EXPECT_TRUE(hbtest::WaitUntil([&] {
    int count = 0;
    for (const auto& [fd, target] : OpenDescriptors()) count += target == fifo;
    return count == 2;
  }));
  return [writer, reader, text, read] {
    EXPECT_EQ(write(writer, "value\n", 6), 6);
    close(writer);
    reader->join();
    EXPECT_TRUE(*read);
    EXPECT_EQ(*text, "value");
    platform::SetSystemRoot("/");
  };
}

Closer OpenStore(Context& c) {
  std::shared_ptr<base::pkv::PKV> store = base::pkv::PKV::Create(
      c.dir.File("store"),
      base::pkv::PKVVersionConfig::KeepOldVersionAndUseLatestVersionForNewFile());
  EXPECT_NE(store, nullptr);
  return [store]() mutable { store.reset(); };
}

// The calling thread's message queue: eventfd, timerfd and epoll.
Closer OpenMessageQueue(Context&) {
  auto made = std::make_shared<Gate>();
  auto release = std::make_shared<Gate>();
  auto owner = std::make_shared<std::thread>([made, release] {
    platform::window::RegisterWindowClass("close-on-exec", [](auto...) { return int64_t{0}; });
    platform::window::WindowHandle window = platform::window::CreateMessageWindow("close-on-exec");
    EXPECT_NE(window, platform::window::kNoWindow);
    made->Open();
    release->Wait();
    platform::window::DestroyMessageWindow(window);
  });
  EXPECT_TRUE(made->Wait());
  return [owner, release] {
    release->Open();
    owner->join();
  };
}

Closer StartConnectivityWatcher(Context&) {
  auto watcher = std::make_shared<platform::network::ConnectivityWatcher>();
  EXPECT_TRUE(watcher->Start(platform::window::kNoWindow, platform::window::kUserMessage))
      << watcher->last_error();
  return [watcher] { watcher->Stop(); };
}

Closer CreateRegistryWatcher(Context& c) {
  const std::string root = c.dir.File("registry");
  util::file::EnsureDirExist(root + "/HKEY_CURRENT_USER/Software");
  platform::registry::SetRoot(root);
  std::optional<platform::registry::Key> key =
      platform::registry::Key::Open(platform::registry::Hive::kCurrentUser, "Software");
  EXPECT_TRUE(key.has_value());
  std::vector<platform::registry::Key> keys;
  if (key) keys.push_back(*key);
  std::shared_ptr<platform::registry::KeyChangeWatcher> watcher =
      platform::registry::KeyChangeWatcher::Create(keys);
  EXPECT_NE(watcher, nullptr);
  return [watcher]() mutable { watcher.reset(); };
}

Closer StartLooperThread(Context&) {
  auto looper = std::make_shared<RunningLooper>("close-on-exec");
  return [looper] { looper->Stop(); };
}

// Last: the logger is process-wide and stops for good.
Closer OpenLogFiles(Context& c) {
  const std::string dir = c.dir.File("logs");
  util::file::EnsureDirExist(dir);
  base::log::SetLogPrintf(false);
  base::log::SetLogDir(dir.c_str());
  HB_LOG(1) << "a line that opens the hour file";
  EXPECT_TRUE(base::log::internal::WaitForLogWorker());
  return [] { base::log::UnitializeLogger(); };
}

struct Row {
  const char* what;
  Closer (*open)(Context&);
};

const Row kRows[] = {
    {"unzip job: archive, destination, entry file", &OpenUnzipJob},
    {"zip job: archive", &OpenZipJob},
    {"CreateIfStream", &OpenInputStream},
    {"CreateOfStream", &OpenOutputStream},
    {"OpenFile, plain and exclusive", &OpenWithFileHelper},
    {"ReadSystemFile mid-read", &ReadSystemFileMidRead},
    {"key-value store files", &OpenStore},
    {"message window queue", &OpenMessageQueue},
    {"connectivity watcher", &StartConnectivityWatcher},
    {"registry watcher", &CreateRegistryWatcher},
    {"looper thread's event loop", &StartLooperThread},
    {"logger: hour file and staging file", &OpenLogFiles},
};

TEST(CloseOnExecTest, EveryDescriptorAComponentHoldsIsCloseOnExec) {
  Context context;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    const std::map<int, std::string> before = OpenDescriptors();
    Closer close = row.open(context);
    const std::map<int, std::string> gained = Gained(before);
    EXPECT_FALSE(gained.empty());
    for (const auto& [fd, target] : gained) {
      const int flags = fcntl(fd, F_GETFD);
      EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC) != 0)
          << "descriptor " << fd << " -> " << target;
    }
    close();
  }
}

}  // namespace
