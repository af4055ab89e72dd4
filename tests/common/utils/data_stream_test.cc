#include "common/utils/data_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace util::datastream {
namespace {

std::vector<uint8_t> Bytes(DataStream& stream) { return *stream.CopyBuffer(); }

TEST(DataStreamTest, ExactLittleEndianLayout) {
  auto stream = CreateDataStream();
  stream->WriteUInt16(258);
  stream->WriteUInt32(7);
  stream->WriteString("ab");
  EXPECT_EQ(Bytes(*stream), (std::vector<uint8_t>{0x02, 0x01, 0x07, 0x00, 0x00, 0x00, 0x02, 0x00,
                                                  0x00, 0x00, 0x61, 0x62}));
  EXPECT_EQ(stream->ReadUInt16(), 258);
  EXPECT_EQ(stream->ReadUInt32(), 7u);
  EXPECT_EQ(stream->ReadString(), "ab");

  auto more = CreateDataStream();
  more->WriteUInt8(0xfe);
  more->WriteInt32(-1);
  more->WriteUInt32(0x01020304);
  more->WriteBytes("xyz", 3);
  EXPECT_EQ(Bytes(*more), (std::vector<uint8_t>{0xfe, 0xff, 0xff, 0xff, 0xff, 0x04, 0x03, 0x02,
                                                0x01, 'x', 'y', 'z'}));
  EXPECT_EQ(more->ReadUInt8(), 0xfe);
  // The same four bytes read both ways.
  auto copy = CreateDataStream();
  copy->WriteInt32(-1);
  EXPECT_EQ(copy->ReadUInt32(), 4294967295u);
  copy->Reset("\xff\xff\xff\xff", 4);
  EXPECT_EQ(copy->ReadInt32(), -1);
}

TEST(DataStreamTest, StringsWithZeroBytesAndEmptyStrings) {
  auto stream = CreateDataStream();
  stream->WriteString("");
  EXPECT_EQ(Bytes(*stream), (std::vector<uint8_t>{0, 0, 0, 0}));
  std::string binary("a\0b", 3);
  stream->WriteString(binary);
  EXPECT_EQ(stream->ReadString(), "");
  EXPECT_EQ(stream->ReadString(), binary);
  EXPECT_EQ(stream->ReadUInt8(), 0);  // nothing left
}

TEST(DataStreamTest, ShortIntegerReadLogsAndKeepsPosition) {
  hbtest::LogCapture capture;
  auto stream = CreateDataStream();
  stream->WriteBytes("\x01\x02\x03", 3);
  EXPECT_EQ(stream->ReadUInt32(), 0u);
  auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 1);
  EXPECT_EQ(entries[0].message, "size is not enough:3 pointer:0");
  EXPECT_EQ(entries[0].function, "util::datastream::DataStreamImpl::Read");
  EXPECT_EQ(stream->ReadUInt16(), 0x0201);
  EXPECT_EQ(stream->ReadUInt16(), 0);
  EXPECT_TRUE(capture.Contains(1, "size is not enough:3 pointer:2"));
  EXPECT_EQ(stream->ReadUInt8(), 3);
  EXPECT_EQ(stream->ReadInt32(), 0);
  EXPECT_EQ(stream->ReadUInt8(), 0);
  EXPECT_TRUE(capture.Contains(1, "size is not enough:3 pointer:3"));
}

TEST(DataStreamTest, ShortByteAndStringReads) {
  hbtest::LogCapture capture;
  auto empty = CreateDataStream();
  EXPECT_EQ(empty->ReadBytes(0), "");
  EXPECT_TRUE(capture.Entries().empty());

  auto stream = CreateDataStream();
  stream->WriteUInt32(10);
  stream->WriteBytes("wxyz", 4);
  EXPECT_EQ(stream->ReadString(), "");
  auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "size is not enough:8 pointer:4 len:10");
  EXPECT_EQ(entries[0].function, "util::datastream::DataStreamImpl::ReadBytes");
  EXPECT_EQ(stream->ReadBytes(4), "wxyz");  // the count stayed consumed, the bytes did not

  // Lengths near the top of size_t cannot wrap the bounds test.
  stream->Reset("abc", 3);
  EXPECT_EQ(stream->ReadBytes(SIZE_MAX), "");
  EXPECT_EQ(stream->ReadBytes(SIZE_MAX - 1), "");
  EXPECT_EQ(stream->ReadBytes(3), "abc");
  stream->Reset("\xff\xff\xff\xff", 4);
  EXPECT_EQ(stream->ReadString(), "");  // count 4294967295 with nothing behind it
}

TEST(DataStreamTest, WritesAppendBehindUnreadBytes) {
  auto stream = CreateDataStream();
  stream->WriteUInt8(1);
  stream->WriteUInt8(2);
  EXPECT_EQ(stream->ReadUInt8(), 1);
  stream->WriteUInt8(3);
  EXPECT_EQ(stream->ReadUInt8(), 2);
  EXPECT_EQ(stream->ReadUInt8(), 3);
  EXPECT_EQ(Bytes(*stream), (std::vector<uint8_t>{1, 2, 3}));  // read bytes are still there
  EXPECT_EQ(Bytes(*CreateDataStream()).size(), 0u);
}

TEST(DataStreamTest, ResetStartsOver) {
  auto stream = CreateDataStream();
  stream->WriteUInt32(99);
  stream->ReadUInt16();
  EXPECT_TRUE(stream->Reset("\x05\x00", 2));
  EXPECT_EQ(Bytes(*stream), (std::vector<uint8_t>{5, 0}));
  EXPECT_EQ(stream->ReadUInt16(), 5);
  EXPECT_TRUE(stream->Reset(nullptr, 0));
  EXPECT_TRUE(Bytes(*stream).empty());
  stream->WriteUInt8(7);
  EXPECT_EQ(stream->ReadUInt8(), 7);
}

}  // namespace
}  // namespace util::datastream
