// test-label: threading
// The descriptor steps of the seam: the exclusive lock and whole writes.

#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

TEST(LockExclusiveTest, OneHolderPerFileUntilItsDescriptorCloses) {
  hbtest::TempDir dir;
  const std::string path = dir.File("locked");
  hbtest::WriteFile(path, "x");
  int first = OpenForReading(path);
  int second = OpenForReading(path);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(platform::LockExclusive(first), 0);
  EXPECT_EQ(platform::LockExclusive(first), 0);  // the holder may ask again
  EXPECT_EQ(platform::LockExclusive(second), UV_EBUSY);
  EXPECT_EQ(errno, EWOULDBLOCK);  // left as the kernel set it
  close(first);
  EXPECT_EQ(platform::LockExclusive(second), 0);
  close(second);
  EXPECT_EQ(platform::LockExclusive(second), UV_EBADF);
}

TEST(WriteFullyTest, EveryByteArrivesInOrderThroughASmallPipe) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  std::string sent(1 << 20, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 4096);
  std::string received;
  std::thread reader([&] {
    char buffer[1000];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) received.append(buffer, n);
  });
  EXPECT_TRUE(platform::WriteFully(fds[1], sent));
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";
}

TEST(WriteFullyTest, AFailedWriteAnswersFalse) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string more_than_fits(1 << 20, 'a');  // the pipe fills, then EAGAIN
  EXPECT_FALSE(platform::WriteFully(fds[1], more_than_fits));
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_FALSE(platform::WriteFully(fds[0], "to the read end"));
  EXPECT_EQ(errno, EBADF);
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(platform::WriteFully(fds[1], ""));  // nothing to write, no call
}

}  // namespace
