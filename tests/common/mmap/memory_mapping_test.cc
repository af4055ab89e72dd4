/*
 * Drives file-backed memory mappings through real files in a scratch directory, checking both the
 * mapping that comes back and what is left on disk. All tests but the last go through Mmap, which
 * yields null on failure; the last uses MemoryMappingImpl itself, calling Init before it asks for
 * growth. Two tests fork to try a path from another process or under a tight address space limit.
 * The child answers through its exit code, since a gtest failure recorded there would not reach
 * the parent.
 */
#include "common/mmap/memory_mapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "common/mmap/linux/memory_mapping_impl.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace base::mmap_file {
namespace {

struct CallbackRecord {
  // Stays empty until the callback runs, so comparing it with an expected result also fails when
  // the callback was skipped.
  std::optional<InitializeResult> result;
  size_t size_seen = 0;
};

// The callback holds the record by reference, so the record must outlive the call.
std::unique_ptr<MemoryMapping> MapRecording(const std::string& path, size_t size,
                                            CallbackRecord& record) {
  return Mmap(path, size, [&](const MemoryMapping& m, InitializeResult r) {
    record.result = r;
    record.size_seen = m.size();
  });
}

TEST(MemoryMappingTest, MissingFileIsCreatedZeroFilledWithMode0600) {
  hbtest::TempDir dir;
  std::string path = dir.File("staging");
  CallbackRecord record;
  auto mapping = MapRecording(path, 153600, record);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(record.result, kCreatedOrGrown);
  // 153600 is 37.5 pages of 4096 bytes: the size is kept as asked, not rounded up to whole pages.
  EXPECT_EQ(mapping->size(), 153600u);
  for (size_t i = 0; i < mapping->size(); ++i) ASSERT_EQ(mapping->data()[i], 0) << i;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 153600);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(MemoryMappingTest, ExistingFilesAreKeptAndLargerOnesMappedWhole) {
  hbtest::TempDir dir;
  std::string exact = dir.File("exact");
  hbtest::WriteFile(exact, std::string(4096, 'x'));
  CallbackRecord record;
  auto mapping = MapRecording(exact, 4096, record);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(record.result, kUnchanged);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mapping->data()), 4096), std::string(4096, 'x'));

  std::string larger = dir.File("larger");
  hbtest::WriteFile(larger, std::string(10000, 'y'));
  CallbackRecord larger_record;
  auto big = MapRecording(larger, 4096, larger_record);
  ASSERT_NE(big, nullptr);
  // Asking for 4096 bytes of a 10000-byte file neither cuts nor grows it; the mapping takes its
  // size from the file.
  EXPECT_EQ(larger_record.result, kUnchanged);
  EXPECT_EQ(big->size(), 10000u);
}

TEST(MemoryMappingTest, GrowsKeepsContentAndSmallerRequestsChangeNothing) {
  hbtest::TempDir dir;
  auto mapping = Mmap(dir.File("grow"), 4096, nullptr);
  ASSERT_NE(mapping, nullptr);
  std::memcpy(mapping->data(), "abc", 3);
  // An unchanged address shows that the smaller request did not map the file anew. After real
  // growth data() is read again, as the mapping may have moved.
  uint8_t* before = mapping->data();
  EXPECT_EQ(mapping->IncreaseFileIfNeeded(100), kUnchanged);
  EXPECT_EQ(mapping->data(), before);
  EXPECT_EQ(mapping->IncreaseFileIfNeeded(4096), kUnchanged);
  ASSERT_EQ(mapping->IncreaseFileIfNeeded(3 * 4096), kCreatedOrGrown);
  EXPECT_EQ(mapping->size(), 3u * 4096);
  EXPECT_EQ(std::memcmp(mapping->data(), "abc", 3), 0);
  // The last byte of the grown range, index 12287, must read as zero.
  EXPECT_EQ(mapping->data()[3 * 4096 - 1], 0);
  EXPECT_TRUE(mapping->Close());
  EXPECT_EQ(mapping->data(), nullptr);
  EXPECT_EQ(mapping->size(), 0u);
  hbtest::LogCapture capture;
  // A closed mapping must refuse to grow rather than open its file again.
  EXPECT_EQ(mapping->IncreaseFileIfNeeded(8 * 4096), kFailed);
  EXPECT_TRUE(capture.Contains(3, "invalid fd"));
}

TEST(MemoryMappingTest, MissingDirectoryFailsWithItsLogLines) {
  hbtest::TempDir dir;
  hbtest::LogCapture capture;
  std::string path = dir.File("no/such/dir/file");
  bool called = false;
  auto mapping = Mmap(path, 4096, [&](const MemoryMapping&, InitializeResult) { called = true; });
  EXPECT_EQ(mapping, nullptr);
  EXPECT_FALSE(called);
  EXPECT_TRUE(capture.Contains(1, "open file failed: path = " + path + ": "));
  EXPECT_TRUE(capture.Contains(3, "init mmap failed"));
}

TEST(MemoryMappingTest, SecondWriterIsRefusedInThisProcessAndAnother) {
  hbtest::TempDir dir;
  std::string path = dir.File("locked");
  auto first = Mmap(path, 4096, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Mmap(path, 4096, nullptr), nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit runs no destructors, so the child's copies of the mapping and the directory do not clean
  // up under the parent.
  if (child == 0) _exit(Mmap(path, 4096, nullptr) == nullptr ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child has been waited for by now, so no descriptor it inherited can still hold the file.
  first.reset();
  EXPECT_NE(Mmap(path, 4096, nullptr), nullptr);  // released with the first
}

TEST(MemoryMappingTest, SizesPastTheLimitFailWithoutTouchingTheFile) {
  hbtest::TempDir dir;
  auto mapping = Mmap(dir.File("limit"), 4096, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(mapping->IncreaseFileIfNeeded(kMaxMappingSize + 1), kFailed);
  struct stat st;
  ASSERT_EQ(stat(dir.File("limit").c_str(), &st), 0);
  // The size is refused before the file is resized.
  EXPECT_EQ(st.st_size, 4096);
}

// Address space in use by this process, in bytes.
rlim_t AddressSpaceInUse() {
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  // The first number in statm is the total program size in pages. Zero stands for a failed read,
  // which the caller checks for.
  if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

TEST(MemoryMappingTest, RetryAfterAFailedMapNeverShrinksALargerFile) {
  hbtest::TempDir dir;
  const std::string path = dir.File("large");
  const off_t large = off_t{512} << 20;  // sparse
  {
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, large), 0);
    close(fd);
  }
  // In a child whose address space has no room for the file, the map fails;
  // the retry must go by the file's real size and not cut it to the request.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MemoryMappingImpl mapping(path);
    if (!mapping.Init()) _exit(2);
    // 64 MiB above present use leaves room for ordinary allocations but not for mapping 512 MiB.
    rlimit limit{AddressSpaceInUse() + (rlim_t{64} << 20), RLIM_INFINITY};
    // A limit of exactly 64 MiB means the address space in use could not be read.
    if (limit.rlim_cur == (rlim_t{64} << 20) || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    if (mapping.IncreaseFileIfNeeded(4096) != kFailed) _exit(4);
    // The result does not matter here; the parent checks the file size this retry leaves behind.
    mapping.IncreaseFileIfNeeded(4096);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, large);
}

}  // namespace
}  // namespace base::mmap_file
