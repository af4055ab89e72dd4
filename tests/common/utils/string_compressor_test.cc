#include "common/utils/string_compressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/utils/string_compressor_internal.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace util::stringhelp {
namespace {

// Text with repeats (long matches) and noise (literals), like stanzas.
std::string SampleText(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += "<message to='user" + std::to_string(random() % 50) + "@example.com' id='";
    for (int i = 0; i < 8; ++i) text.push_back(static_cast<char>('a' + random() % 26));
    text += "'><body>";
    for (unsigned i = random() % 120; i > 0; --i) text.push_back(static_cast<char>(random()));
    text += "</body></message>";
  }
  text.resize(size);
  return text;
}

// zlib's own inflate over the whole text, in one go.
std::string ZlibInflate(const std::string& compressed, int window_bits) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, window_bits), Z_OK);
  std::string out;
  char buffer[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int code = Z_OK;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    code = inflate(&stream, Z_SYNC_FLUSH);
    out.append(buffer, sizeof(buffer) - stream.avail_out);
  } while (code == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0));
  inflateEnd(&stream);
  return out;
}

// A complete stream made by zlib itself (deflate to the end).
std::string ZlibDeflate(const std::string& data, int window_bits) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(StringCompressorTest, EachChunkDecodesAfterItsOwnCall) {
  auto sender = CreateStringZlibCompressor();
  auto receiver = CreateStringZlibCompressor();
  std::string all_compressed, first_output;
  // Many sizes, so that some outputs end exactly where an inflate buffer
  // would: nothing may be held back for the next call.
  for (size_t size = 0; size < 400; size += 7) {
    std::string chunk =
        SampleText(size, static_cast<unsigned>(size)) + std::string(size % 300, 'z');
    std::string compressed, plain;
    ASSERT_TRUE(sender->Compress(chunk, &compressed)) << size;
    if (size == 0) first_output = compressed;
    ASSERT_TRUE(receiver->Decompress(compressed, &plain)) << size;
    ASSERT_EQ(plain, chunk) << size;
    all_compressed += compressed;
  }
  // Only the first call carries the two-byte zlib header (level 9).
  ASSERT_GE(first_output.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(first_output[0]), 0x78);
  EXPECT_EQ(static_cast<uint8_t>(first_output[1]), 0xda);
  // An empty first chunk: the header and an empty sync-flush block.
  EXPECT_EQ(first_output.substr(first_output.size() - 4), std::string("\x00\x00\xff\xff", 4));
  std::string second;
  ASSERT_TRUE(sender->Compress("next", &second));
  EXPECT_NE(static_cast<uint8_t>(second[0]), 0x78);
}

TEST(StringCompressorTest, ChunksFormOneStreamForZlib) {
  auto sender = CreateStringZlibCompressor();
  std::string input, joined;
  for (int i = 0; i < 20; ++i) {
    std::string chunk = SampleText(500 + 300 * i, i);
    std::string compressed;
    ASSERT_TRUE(sender->Compress(chunk, &compressed));
    input += chunk;
    joined += compressed;
  }
  EXPECT_EQ(ZlibInflate(joined, 15), input);
}

TEST(StringCompressorTest, GzipChunksAreReadByTheGzipTool) {
  hbtest::TempDir dir;
  auto sender = CreateStringGzipCompressor();
  std::string input, joined;
  for (int i = 0; i < 10; ++i) {
    std::string chunk = SampleText(1000 + 777 * i, 100 + i);
    std::string compressed;
    ASSERT_TRUE(sender->Compress(chunk, &compressed));
    input += chunk;
    joined += compressed;
  }
  EXPECT_EQ(ZlibInflate(joined, 31), input);
  hbtest::WriteFile(dir.File("body.gz"), joined);
  // A sync-flushed stream has no trailer yet: the tool says so but writes
  // every byte.
  std::system(
      ("gzip -dc " + dir.File("body.gz") + " > " + dir.File("body") + " 2>/dev/null").c_str());
  EXPECT_EQ(hbtest::ReadFile(dir.File("body")), input);
}

TEST(StringCompressorTest, GzipFormReadsTheGzipToolsMember) {
  hbtest::TempDir dir;
  std::string body = SampleText(200000, 7);
  hbtest::WriteFile(dir.File("body"), body);
  ASSERT_EQ(std::system(("gzip -9 -c " + dir.File("body") + " > " + dir.File("body.gz")).c_str()),
            0);
  std::string member = hbtest::ReadFile(dir.File("body.gz"));
  for (size_t pieces : {1u, 2u, 7u, 1000u}) {
    auto receiver = CreateStringGzipCompressor();
    std::string plain, part;
    size_t step = (member.size() + pieces - 1) / pieces;
    for (size_t at = 0; at < member.size(); at += step) {
      ASSERT_TRUE(receiver->Decompress(member.substr(at, step), &part)) << pieces << " " << at;
      plain += part;
    }
    EXPECT_EQ(plain, body) << pieces;
    // Past the member's end: true with nothing, also for an empty chunk.
    EXPECT_TRUE(receiver->Decompress("more", &part));
    EXPECT_EQ(part, "");
    EXPECT_TRUE(receiver->Decompress("", &part));
  }
}

TEST(StringCompressorTest, StreamCutAnywhereInflatesToTheSameBytes) {
  std::string original = SampleText(3000, 11) + std::string(2000, 'q') + SampleText(1000, 12);
  for (int window_bits : {15, 31}) {
    std::string compressed = ZlibDeflate(original, window_bits);
    for (size_t cut = 0; cut <= compressed.size(); ++cut) {
      StringZlibCompressor receiver(window_bits == 31 ? StringZlibCompressor::kGzip
                                                      : StringZlibCompressor::kZlib);
      std::string first, second;
      bool first_ok = receiver.Decompress(compressed.data(), cut, &first);
      EXPECT_EQ(first_ok, cut > 0) << cut;  // an empty chunk makes no progress
      ASSERT_TRUE(receiver.Decompress(compressed.data() + cut, compressed.size() - cut, &second))
          << cut;
      ASSERT_EQ(first + second, original) << "cut at " << cut;
    }
  }
}

TEST(StringCompressorTest, EmptyChunksAndBadStreams) {
  auto sender = CreateStringZlibCompressor();
  std::string out;
  ASSERT_TRUE(sender->Compress("hello", &out));
  EXPECT_FALSE(sender->Compress("", &out));      // no progress possible
  EXPECT_TRUE(sender->Compress("again", &out));  // still usable

  auto receiver = CreateStringZlibCompressor();
  EXPECT_FALSE(receiver->Decompress("", &out));
  EXPECT_FALSE(receiver->Decompress("this is not a zlib stream", &out));
  // Once corrupt, the stream keeps failing.
  std::string good;
  auto fresh = CreateStringZlibCompressor();
  ASSERT_TRUE(fresh->Compress("hello", &good));
  EXPECT_FALSE(receiver->Decompress(good, &out));
  EXPECT_FALSE(CreateStringGzipCompressor()->Decompress(good, &out));  // zlib bytes to gzip form
}

TEST(StringCompressorTest, FailingCallKeepsWholeChunksDecodedBeforeTheFault) {
  // A good sync-flushed chunk followed by a block of the reserved type 3.
  std::string original = SampleText(1000, 3);
  std::string compressed;
  ASSERT_TRUE(CreateStringZlibCompressor()->Compress(original, &compressed));
  compressed.push_back('\x07');
  auto receiver = CreateStringZlibCompressor();
  std::string out;
  EXPECT_FALSE(receiver->Decompress(compressed, &out));
  // What the former 64-byte drain had appended before the failing pass.
  EXPECT_TRUE(out == original.substr(0, 960)) << out.size();
}

TEST(StringCompressorTest, OutputLimitStopsAHostileStream) {
  hbtest::LogCapture capture;
  // 300 MiB of zeros, deflated piecewise so the test holds only ~300 KiB.
  z_stream stream{};
  ASSERT_EQ(deflateInit(&stream, 9), Z_OK);
  std::vector<char> zeros(1 << 20, 0);
  std::string bomb;
  std::vector<char> buffer(1 << 16);
  for (int i = 0; i < 300; ++i) {
    stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(zeros.size());
    int flush = i == 299 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = static_cast<uInt>(buffer.size());
      deflate(&stream, flush);
      bomb.append(buffer.data(), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  ASSERT_LT(bomb.size(), 1u << 20);

  auto receiver = CreateStringZlibCompressor();
  std::string out;
  EXPECT_FALSE(receiver->Decompress(bomb, &out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(capture.Contains(3, "inflate output passes the limit of 268435456 bytes"));
  EXPECT_FALSE(receiver->Decompress(bomb.substr(0, 10), &out));  // stays failed
}

TEST(StringCompressorTest, LimitCountsPerCall) {
  CompressorLimits limits;
  limits.max_output = 1000;
  StringZlibCompressor receiver(StringZlibCompressor::kZlib, limits);
  auto sender = CreateStringZlibCompressor();
  std::string compressed, out;
  for (int i = 0; i < 5; ++i) {  // 5 x 1000 bytes, each call at the limit
    ASSERT_TRUE(sender->Compress(std::string(1000, static_cast<char>('a' + i)), &compressed));
    ASSERT_TRUE(receiver.Decompress(compressed, &out)) << i;
    EXPECT_EQ(out, std::string(1000, static_cast<char>('a' + i)));
  }
  ASSERT_TRUE(sender->Compress(std::string(1001, 'x'), &compressed));
  EXPECT_FALSE(receiver.Decompress(compressed, &out));
}

TEST(StringCompressorTest, LongInputsGoThroughInPieces) {
  // The pieces a 4 GiB input is cut into, at a small scale.
  std::string original = SampleText(100000, 5);
  auto sender = CreateStringZlibCompressor();
  std::string compressed;
  ASSERT_TRUE(CompressInPieces(*sender, original.data(), original.size(), 4099, &compressed));
  CompressorLimits limits;
  limits.max_pass = 777;  // and the input handed to inflate in small passes
  StringZlibCompressor receiver(StringZlibCompressor::kZlib, limits);
  std::string plain;
  ASSERT_TRUE(receiver.Decompress(compressed, &plain));
  EXPECT_EQ(plain, original);
  EXPECT_EQ(ZlibInflate(compressed, 15), original);
}

}  // namespace
}  // namespace util::stringhelp
