#include "platform/file_space.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// A hole-punched file (what ftruncate leaves) gets a block under every byte,
// keeps what it held, and grows with zeros; a smaller request never shrinks.
TEST(FileSpaceTest, SparseFileIsBackedWholeAndKeepsItsBytes) {
  hbtest::TempDir dir;
  std::string path = dir.File("sparse");
  hbtest::WriteFile(path, "head");
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  ASSERT_LT(st.st_blocks * 512, st.st_size) << "the file system made no hole";

  EXPECT_EQ(ReserveFileSpace(fd, 2 << 20), 0);
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 2 << 20);
  EXPECT_GE(st.st_blocks * 512, st.st_size);
  EXPECT_EQ(ReserveFileSpace(fd, 4096), 0);
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 2 << 20);
  close(fd);

  std::string bytes = hbtest::ReadFile(path);
  EXPECT_EQ(bytes.substr(0, 4), "head");
  EXPECT_EQ(bytes.find_first_not_of('\0', 4), std::string::npos);
}

}  // namespace
}  // namespace platform
