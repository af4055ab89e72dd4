// Deflate and inflate throughput of the string compressor beside raw zlib
// with the same settings (level 9, memory level 9, sync flush per chunk), for
// stanza-sized chunks and whole bodies. The 64-byte drain is the compressor's
// former inflate loop, kept here as a reference.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "common/utils/string_compressor.h"

namespace {

// Builds one fixed megabyte of stanza-like text, cuts it into chunks and times how fast they pass
// through the string compressor and through zlib called directly. The deflate benchmarks take
// plain chunks, while the inflate benchmarks take chunks compressed before timing starts. Each
// iteration opens a new stream and feeds it the whole list in order, because a chunk may refer
// back to data from earlier ones. Throughput is counted in uncompressed bytes in both directions,
// so all figures compare directly.
constexpr size_t kTotal = 1 << 20;

// Markup with repeats and noise, like a stanza stream.
const std::string& Sample() {
  static const std::string text = [] {
    // The fixed seed gives the same text in each run, which keeps results comparable between runs.
    std::mt19937 random(42);
    std::string t;
    while (t.size() < kTotal) {
      t += "<message to='user" + std::to_string(random() % 50) + "@example.com' type='chat' id='";
      for (int i = 0; i < 10; ++i) t.push_back(static_cast<char>('a' + random() % 26));
      t += "'><body>";
      // Bodies are 20 to 219 characters long, drawn from the 60 codes from space to '['.
      for (unsigned i = 20 + random() % 200; i > 0; --i) {
        t.push_back(static_cast<char>(' ' + random() % 60));
      }
      t += "</body></message>";
    }
    // The loop stops at or past kTotal, so this cuts the last stanza to make the byte count exact.
    t.resize(kTotal);
    return t;
  }();
  return text;
}

std::vector<std::string> Chunks(size_t chunk) {
  std::vector<std::string> chunks;
  // The step must not be zero, or the loop would not end. substr shortens the last piece if kTotal
  // is not a multiple of the chunk size.
  for (size_t at = 0; at < kTotal; at += chunk) chunks.push_back(Sample().substr(at, chunk));
  return chunks;
}

std::vector<std::string> CompressedChunks(size_t chunk) {
  // One compressor makes the whole list, so the pieces form a single stream: a receiver must take
  // them from the first, in order, without gaps.
  auto compressor = util::stringhelp::CreateStringZlibCompressor();
  std::vector<std::string> out;
  for (const std::string& c : Chunks(chunk)) {
    std::string compressed;
    compressor->Compress(c, &compressed);
    out.push_back(std::move(compressed));
  }
  return out;
}

// zlib declares its input pointer non-const by default but does not write through it, so casting
// const away is sound. The pointer lasts only as long as the string is alive and unchanged.
Bytef* In(const std::string& s) { return reinterpret_cast<Bytef*>(const_cast<char*>(s.data())); }

void BM_Deflate_StringCompressor(benchmark::State& state) {
  auto chunks = Chunks(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // Created inside the timed loop so that set-up counts, as deflateInit2 does in the raw
    // benchmark.
    auto compressor = util::stringhelp::CreateStringZlibCompressor();
    std::string out;
    for (const std::string& c : chunks) {
      compressor->Compress(c, &out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_Deflate_RawZlib(benchmark::State& state) {
  auto chunks = Chunks(static_cast<size_t>(state.range(0)));
  // Sized for the largest chunk plus 64 spare bytes for the flush marker, so one deflate call per
  // chunk is enough. Each chunk overwrites the previous output.
  std::vector<Bytef> buffer(compressBound(static_cast<uLong>(state.range(0))) + 64);
  for (auto _ : state) {
    // Zeroed fields make zlib use its default allocators; the init call reads them.
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    for (const std::string& c : chunks) {
      stream.next_in = In(c);
      stream.avail_in = static_cast<uInt>(c.size());
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      deflate(&stream, Z_SYNC_FLUSH);
      benchmark::DoNotOptimize(buffer.data());
    }
    deflateEnd(&stream);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_Inflate_StringCompressor(benchmark::State& state) {
  auto compressed = CompressedChunks(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto receiver = util::stringhelp::CreateStringZlibCompressor();
    std::string out;
    for (const std::string& c : compressed) {
      receiver->Decompress(c, &out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_Inflate_RawZlib(benchmark::State& state) {
  auto compressed = CompressedChunks(static_cast<size_t>(state.range(0)));
  // A compressed piece expands to at most range(0) bytes, so one inflate call drains it and still
  // leaves output space.
  std::vector<Bytef> buffer(static_cast<size_t>(state.range(0)) + 64);
  for (auto _ : state) {
    z_stream stream{};
    inflateInit2(&stream, 15);
    for (const std::string& c : compressed) {
      stream.next_in = In(c);
      stream.avail_in = static_cast<uInt>(c.size());
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      inflate(&stream, Z_SYNC_FLUSH);
      benchmark::DoNotOptimize(buffer.data());
    }
    inflateEnd(&stream);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// The former loop: drain through a 64-byte chunk, appending after each pass.
void BM_Inflate_Former64ByteDrain(benchmark::State& state) {
  auto compressed = CompressedChunks(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    z_stream stream{};
    inflateInit2(&stream, 15);
    std::string out;
    for (const std::string& c : compressed) {
      out.clear();
      std::vector<Bytef> chunk(64);
      stream.next_in = In(c);
      stream.avail_in = static_cast<uInt>(c.size());
      int code = Z_OK;
      do {
        stream.next_out = chunk.data();
        stream.avail_out = 64;
        code = inflate(&stream, Z_SYNC_FLUSH);
        if (code != Z_OK && code != Z_STREAM_END) break;
        out.append(reinterpret_cast<char*>(chunk.data()), 64 - stream.avail_out);
      } while (code == Z_OK && stream.avail_in > 0 && stream.avail_out == 0);
      benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&stream);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// Stanza-sized chunks, HTTP-sized reads, one whole body.
#define HB_CHUNK_SIZES Arg(512)->Arg(16384)->Arg(kTotal)

// The macro starts at Arg without an arrow, so each registration supplies the first one. The three
// sizes give 2048, 64 and 1 chunks per iteration.
BENCHMARK(BM_Deflate_StringCompressor)->HB_CHUNK_SIZES;
BENCHMARK(BM_Deflate_RawZlib)->HB_CHUNK_SIZES;
BENCHMARK(BM_Inflate_StringCompressor)->HB_CHUNK_SIZES;
BENCHMARK(BM_Inflate_RawZlib)->HB_CHUNK_SIZES;
BENCHMARK(BM_Inflate_Former64ByteDrain)->HB_CHUNK_SIZES;

}  // namespace

BENCHMARK_MAIN();
