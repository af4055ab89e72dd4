// A full file system must cost a refused write, never the process. Each test
// runs itself again inside a user and mount namespace of its own
// (unshare -rm), mounts a small tmpfs over a scratch directory there, fills
// it and drives the memory-mapped files through their users: the key-value
// store of each format and the logger's staging file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/log/log.h"
#include "common/pkv/pkv.h"
#include "tests/common/pkv/pkv_test_support.h"
#include "tests/support/namespace_rerun.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace base {
namespace {

constexpr char kInsideVariable[] = "HB_FULL_DISK_DIR";
constexpr int kKeys = 400;

// Inside the namespace: the scratch directory, with a 512 KiB tmpfs on it.
std::string MountSmallTmpfs() {
  const char* dir = std::getenv(kInsideVariable);
  if (dir == nullptr) return "";
  if (mount("hbtest", dir, "tmpfs", 0, "size=512k,mode=0700") != 0) return "";
  return dir;
}

// Writes a file until the file system refuses; its path.
std::string Fill(const std::string& dir) {
  std::string path = dir + "/filler";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  std::string block(4096, 'f');
  while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
  }
  if (fd >= 0) close(fd);
  return path;
}

// Runs the calling test inside the namespace; it skips where namespaces are
// not allowed. True when the caller is the run inside and must do the work.
bool InsideOrRerun(const std::string& test_name) {
  if (std::getenv(kInsideVariable) != nullptr) return true;
  if (!hbtest::NamespaceAllowed("-rm")) {
    [] { GTEST_SKIP() << "no user and mount namespace here, so no small file system to fill"; }();
    return false;
  }
  hbtest::TempDir dir;
  int status = hbtest::RerunInNamespace("-rm", test_name, kInsideVariable, dir.path());
  EXPECT_EQ(status, 0) << "the run inside the namespace failed (1000 + n: killed by signal n)";
  return false;
}

std::string Key(int i) { return "key" + std::to_string(i); }
std::string Value(int i) { return "value of key " + std::to_string(i); }
std::string Other(int i) { return "other of key " + std::to_string(i); }

void FillStoreOnAFullDisk(int version) {
  std::string dir = MountSmallTmpfs();
  ASSERT_FALSE(dir.empty()) << "no tmpfs inside the namespace";
  pkvtest::RecordingListener listener;
  std::string path = dir + "/store";
  auto config = pkv::PKVVersionConfig::ClearIncompatibleVersionData(version);
  std::unique_ptr<pkv::PKV> store = pkv::PKV::Create(path, config);
  ASSERT_EQ(store->GetFormatVersion(), version);
  std::string filler = Fill(dir);

  // The first page of each file takes some sets; the growth after it fails.
  for (int i = 0; i < kKeys; ++i) store->SetString(Key(i), Value(i), pkv::kStringAuto);
  std::vector<int> kept;
  for (int i = 0; i < kKeys; ++i) {
    std::string seen = store->GetString(Key(i), "<default>");
    if (seen == Value(i)) {
      kept.push_back(i);
    } else {
      EXPECT_EQ(seen, "<default>") << Key(i);
    }
  }
  EXPECT_FALSE(kept.empty());
  EXPECT_LT(kept.size(), static_cast<size_t>(kKeys));
  EXPECT_GT(listener.reports.size(), 0u) << "a refused set is reported";
  // A stored key still takes a value of its size: written over the old one
  // when there is no room for a second copy.
  for (int i : kept) store->SetString(Key(i), Other(i), pkv::kStringAuto);
  for (int i : kept) EXPECT_EQ(store->GetString(Key(i), ""), Other(i)) << Key(i);

  // Once there is room again the same store takes every set, for good.
  ASSERT_EQ(unlink(filler.c_str()), 0);
  for (int i = 0; i < kKeys; ++i) store->SetString(Key(i), Value(i), pkv::kStringAuto);
  store.reset();
  store = pkv::PKV::Create(path, config);
  for (int i = 0; i < kKeys; ++i) EXPECT_EQ(store->GetString(Key(i), ""), Value(i)) << Key(i);
}

TEST(FullDiskTest, FormatOneStoreRefusesSetsItHasNoRoomFor) {
  if (InsideOrRerun("FullDiskTest.FormatOneStoreRefusesSetsItHasNoRoomFor")) {
    FillStoreOnAFullDisk(1);
  }
}

TEST(FullDiskTest, FormatTwoStoreRefusesSetsItHasNoRoomFor) {
  if (InsideOrRerun("FullDiskTest.FormatTwoStoreRefusesSetsItHasNoRoomFor")) {
    FillStoreOnAFullDisk(2);
  }
}

// A store file whose length runs past its blocks (what ftruncate alone
// leaves) is not mapped while the disk cannot back it.
TEST(FullDiskTest, SparseStoreFileIsNotTrustedOnAFullDisk) {
  if (!InsideOrRerun("FullDiskTest.SparseStoreFileIsNotTrustedOnAFullDisk")) return;
  std::string dir = MountSmallTmpfs();
  ASSERT_FALSE(dir.empty()) << "no tmpfs inside the namespace";
  std::string path = dir + "/store";
  auto config = pkv::PKVVersionConfig::ClearIncompatibleVersionData(2);
  pkv::PKV::Create(path, config)->SetInt32("kept", 7);
  ASSERT_EQ(truncate(pkv::PKV::GetKeyFilePath(path).c_str(), 64 * 1024), 0);
  std::string filler = Fill(dir);

  std::unique_ptr<pkv::PKV> store = pkv::PKV::Create(path, config);
  for (int i = 0; i < kKeys; ++i) store->SetString(Key(i), Value(i), pkv::kStringAuto);
  EXPECT_EQ(store->GetInt32("kept", -1), -1) << "the unbacked store answers defaults";
  store.reset();

  ASSERT_EQ(unlink(filler.c_str()), 0);
  store = pkv::PKV::Create(path, config);
  EXPECT_EQ(store->GetInt32("kept", -1), 7) << "with room again the file is whole";
}

// Lines reach the process interceptor on the worker; counted to know that
// the worker has taken them while the disk was full.
std::atomic<int> s_lines_seen{0};

std::string ReadHourFiles(const std::string& dir) {
  std::string text;
  DIR* listing = opendir(dir.c_str());
  while (dirent* entry = listing == nullptr ? nullptr : readdir(listing)) {
    std::string name = entry->d_name;
    if (name.rfind("hbp_", 0) == 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".log") == 0) {
      text += hbtest::ReadFile(dir + "/" + name);
    }
  }
  if (listing != nullptr) closedir(listing);
  return text;
}

// The staging file an earlier start left behind, its length with no block
// under it, on a full disk: the logger falls back to its memory buffer and
// writes the lines out once the disk has room.
TEST(FullDiskTest, LoggerKeepsItsLinesInMemoryWhileTheDiskIsFull) {
  if (!InsideOrRerun("FullDiskTest.LoggerKeepsItsLinesInMemoryWhileTheDiskIsFull")) return;
  std::string dir = MountSmallTmpfs();
  ASSERT_FALSE(dir.empty()) << "no tmpfs inside the namespace";
  std::string staging = dir + "/hbp.log.mmap3";
  int fd = open(staging.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 153600), 0);
  close(fd);
  std::string filler = Fill(dir);

  log::AddLogProcessInterceptorFunction([](const log::LogInfo&, std::string&) {
    s_lines_seen.fetch_add(1);
    return false;
  });
  log::SetLogDir(dir.c_str());
  log::SetLogPrintf(false);
  constexpr int kLines = 20;
  for (int i = 0; i < kLines; ++i) {
    log::PrintLog(__FILE__, __LINE__, "Test", 6, "line on a full disk " + std::to_string(i), "");
  }
  ASSERT_TRUE(hbtest::WaitUntil([] { return s_lines_seen.load() == kLines; }));

  ASSERT_EQ(unlink(filler.c_str()), 0);
  log::UnitializeLogger();
  std::string written = ReadHourFiles(dir);
  for (int i = 0; i < kLines; ++i) {
    EXPECT_NE(written.find("line on a full disk " + std::to_string(i) + "\n"), std::string::npos)
        << i;
  }
}

}  // namespace
}  // namespace base
