/*
 * Opens download temp files in a scratch directory and checks which name is picked. Candidates run
 * from the plain stem through "(1)" and "(2)", passing over names that are locked or are links.
 * The descriptor and the lock are given up separately, so each test closes the one and releases
 * the other.
 */
#include "core/net/download_tmp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/utils/file_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace base::net {
namespace {

const std::string kStem = "0123456789abcdef0123456789abcdef";

class DownloadTmpFileTest : public testing::Test {
 protected:
  std::string Dir() const { return dir_.path() + "/"; }
  // Tmp("(1)") is the directory, the stem and "(1).tmp"; no suffix gives the first candidate.
  std::string Tmp(const std::string& suffix = "") const { return Dir() + kStem + suffix + ".tmp"; }

  hbtest::TempDir dir_;
};

TEST_F(DownloadTmpFileTest, OpensTheFirstNameKeepingWhatItHolds) {
  hbtest::WriteFile(Tmp(), "part");
  chmod(Tmp().c_str(), 0600);
  DownloadTmpFile file = OpenDownloadTmpFile(Dir(), kStem);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.path, Tmp());
  ASSERT_EQ(write(file.fd, "+more", 5), 5);  // appended
  util::file::CloseFile(file.fd);
  ReleaseDownloadTmpLock(file);
  EXPECT_EQ(hbtest::ReadFile(Tmp()), "part+more");

  DownloadTmpFile fresh = OpenDownloadTmpFile(dir_.path() + "/new/", kStem);
  EXPECT_FALSE(fresh.ok());  // no such directory: every candidate fails
  EXPECT_EQ(fresh.path, "");
}

TEST_F(DownloadTmpFileTest, TheLockOutlivesTheWritersDescriptor) {
  DownloadTmpFile first = OpenDownloadTmpFile(Dir(), kStem);
  ASSERT_TRUE(first.ok());
  util::file::CloseFile(first.fd);  // the writer is done with it
  // The first descriptor is closed but its lock is still held, so the plain name counts as taken
  // and "(1)" comes next. After the release the third open gets the plain name again.
  DownloadTmpFile second = OpenDownloadTmpFile(Dir(), kStem);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.path, Tmp("(1)"));
  ReleaseDownloadTmpLock(first);
  DownloadTmpFile third = OpenDownloadTmpFile(Dir(), kStem);
  EXPECT_EQ(third.path, Tmp());
  for (DownloadTmpFile* f : {&second, &third}) {
    util::file::CloseFile(f->fd);
    ReleaseDownloadTmpLock(*f);
  }
  struct stat st;
  ASSERT_EQ(stat(Tmp().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DownloadTmpFileTest, PlantedLinksAreSkipped) {
  hbtest::WriteFile(dir_.File("victim"), "keep");
  // The first candidate is a symbolic link and the second a hard link to the same file. Writing
  // through either would change "keep", so the pick must move on to "(2)".
  ASSERT_EQ(symlink(dir_.File("victim").c_str(), Tmp().c_str()), 0);
  ASSERT_EQ(link(dir_.File("victim").c_str(), Tmp("(1)").c_str()), 0);
  hbtest::LogCapture capture;
  DownloadTmpFile file = OpenDownloadTmpFile(Dir(), kStem);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.path, Tmp("(2)"));
  ASSERT_EQ(write(file.fd, "x", 1), 1);
  util::file::CloseFile(file.fd);
  ReleaseDownloadTmpLock(file);
  EXPECT_EQ(hbtest::ReadFile(dir_.File("victim")), "keep");
  EXPECT_EQ(capture.Count(3, "open tmp[" + Tmp() + "] error:"), 1);
  EXPECT_EQ(capture.Count(3, "open tmp[" + Tmp("(1)") + "] error:EPERM"), 1);
}

}  // namespace
}  // namespace base::net
