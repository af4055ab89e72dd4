// Exclusive opens through util::file::OpenFile and its platform helper.

#include "platform/exclusive_open.h"

#include <gtest/gtest.h>
#include <uv.h>

#include "common/utils/file_util.h"
#include "tests/support/temp_dir.h"

namespace {

using util::file::kFsOpenExclusiveLock;
using util::file::OpenFile;

TEST(ExclusiveOpenTest, SecondOpenersWhileTheFileIsHeld) {
  struct Case {
    const char* what;
    int flags;
    int expected;  // 0: opens, else the code
  };
  const Case cases[] = {
      {"exclusive reader", UV_FS_O_RDONLY | kFsOpenExclusiveLock, UV_EBUSY},
      {"exclusive truncating writer", UV_FS_O_RDWR | UV_FS_O_TRUNC | kFsOpenExclusiveLock,
       UV_EBUSY},
      {"plain reader", UV_FS_O_RDONLY, 0},
  };
  hbtest::TempDir dir;
  const std::string path = dir.File("held");
  hbtest::WriteFile(path, "contents");
  int holder = OpenFile(path, UV_FS_O_RDWR | kFsOpenExclusiveLock, 0600);
  ASSERT_GE(holder, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = OpenFile(path, c.flags, 0600);
    if (c.expected == 0) {
      EXPECT_GE(fd, 0);
      util::file::CloseFile(fd);
    } else {
      EXPECT_EQ(fd, c.expected);
    }
  }
  EXPECT_EQ(hbtest::ReadFile(path), "contents") << "a refused opener truncates nothing";
  util::file::CloseFile(holder);

  int fd = OpenFile(path, UV_FS_O_RDWR | UV_FS_O_TRUNC | kFsOpenExclusiveLock, 0600);
  ASSERT_GE(fd, 0) << "free once the holder closed";
  util::file::CloseFile(fd);
  EXPECT_EQ(hbtest::ReadFile(path), "") << "truncated once the lock was taken";
}

TEST(ExclusiveOpenTest, FailedOpenAnswersLibuvsCodeAndCreatesWith0600) {
  hbtest::TempDir dir;
  EXPECT_EQ(platform::OpenFileExclusive(dir.File("missing"), UV_FS_O_RDONLY, 0600), UV_ENOENT);
  int fd = OpenFile(dir.File("new"), UV_FS_O_RDWR | UV_FS_O_CREAT | kFsOpenExclusiveLock, 0600);
  ASSERT_GE(fd, 0);
  uv_fs_t request{};
  ASSERT_EQ(uv_fs_fstat(nullptr, &request, fd, nullptr), 0);
  EXPECT_EQ(request.statbuf.st_mode & 0777, 0600u);
  uv_fs_req_cleanup(&request);
  util::file::CloseFile(fd);
}

}  // namespace
