/*
 * Tests the staging buffer on its own, over a mapped file and without a logger. The file holds a
 * two-byte tag, a four-byte length with the lowest byte first, and then the text. Tests either
 * append through the buffer and read the bytes back, or plant bytes first and see what the buffer
 * makes of them. Opening the same path again plays the part of a restart.
 */
#include "common/log/mmap_log_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/temp_dir.h"

namespace base::log {
namespace {

// Returns null when the file cannot be mapped. The header is zeroed only for a new or grown file,
// so text left by an earlier run survives.
std::unique_ptr<MmapLogBuffer> OpenBuffer(const std::string& path) {
  auto mapping = mmap_file::Mmap(
      path, kStagingFileSize, [](const mmap_file::MemoryMapping& m, mmap_file::InitializeResult r) {
        if (r == mmap_file::kCreatedOrGrown) std::memset(m.data(), 0, 6);
      });
  if (!mapping) return nullptr;
  return std::make_unique<MmapLogBuffer>(std::move(mapping));
}

TEST(MmapLogBufferTest, LayoutIsTagLengthTextLittleEndian) {
  hbtest::TempDir dir;
  std::string path = dir.File("hbp.log.mmap3");
  auto buffer = OpenBuffer(path);
  ASSERT_NE(buffer, nullptr);
  EXPECT_TRUE(buffer->IsEmpty());
  EXPECT_EQ(buffer->Tag(), 1);
  buffer->Append("abc");
  buffer->Append(std::string(300, 'x'));
  EXPECT_EQ(buffer->Used(), 6u + 303u);
  EXPECT_EQ(buffer->Threshold(), 51200u);
  // Lets go of the buffer and its mapping before the file is read by name.
  buffer.reset();

  std::string bytes = hbtest::ReadFile(path);
  ASSERT_EQ(bytes.size(), kStagingFileSize);
  // 2f 01 is 47 + 256 = 303, the length. "abc" is a separate literal because a, b and c are hex
  // digits and would join the \x00 escape; the explicit 9 keeps the zero bytes from ending the
  // string.
  EXPECT_EQ(bytes.substr(0, 9), std::string("\x01\x00\x2f\x01\x00\x00"
                                            "abc",
                                            9));
  EXPECT_EQ(bytes.substr(9, 300), std::string(300, 'x'));
  EXPECT_EQ(bytes[309], '\0');

  auto reopened = OpenBuffer(path);  // the text of the previous run stays
  EXPECT_EQ(reopened->Contents(), "abc" + std::string(300, 'x'));
}

TEST(MmapLogBufferTest, DamagedHeadersReadAsEmpty) {
  struct Case {
    const char* name;
    std::string header;
  } cases[] = {
      {"fresh zeros", std::string(6, '\0')},
      {"bad tag", std::string("\x02\x00\x03\x00\x00\x00", 6)},
      {"length past the file", std::string("\x01\x00\xfb\x57\x02\x00", 6)},  // 153595
  };
  for (const Case& c : cases) {
    hbtest::TempDir dir;
    std::string path = dir.File("s.log.mmap3");
    // 6 + 3 + the rest is exactly the full size, so the file does not grow and the planted header
    // is not zeroed on opening.
    std::string file = c.header + "abc" + std::string(kStagingFileSize - 9, '\0');
    hbtest::WriteFile(path, file);
    auto buffer = OpenBuffer(path);
    ASSERT_NE(buffer, nullptr) << c.name;
    EXPECT_TRUE(buffer->IsEmpty()) << c.name;
    EXPECT_EQ(buffer->Tag(), 1) << c.name;
  }
}

TEST(MmapLogBufferTest, LengthAtTheLimitIsKept) {
  hbtest::TempDir dir;
  std::string path = dir.File("s.log.mmap3");
  // 153594 = mapped size - 6: the largest length the file can hold.
  std::string file =
      std::string("\x01\x00\xfa\x57\x02\x00", 6) + std::string(kStagingFileSize - 6, 'y');
  hbtest::WriteFile(path, file);
  auto buffer = OpenBuffer(path);
  EXPECT_EQ(buffer->Length(), kStagingFileSize - 6);
  EXPECT_EQ(buffer->Free(), 0u);
}

TEST(MmapLogBufferTest, AppendKeepsOneByteFreeAndCutsTheRest) {
  hbtest::TempDir dir;
  auto buffer = OpenBuffer(dir.File("s.log.mmap3"));
  // 153600 - 6 for the header - 1 kept free.
  EXPECT_EQ(buffer->Free(), 153593u);
  buffer->Append(std::string(200000, 'z'));
  EXPECT_EQ(buffer->Length(), 153593u);
  EXPECT_EQ(buffer->Free(), 0u);
  // Appending to a full buffer changes nothing, and Reset() makes it usable again.
  buffer->Append("more");
  EXPECT_EQ(buffer->Length(), 153593u);
  buffer->Reset();
  EXPECT_TRUE(buffer->IsEmpty());
}

}  // namespace
}  // namespace base::log
