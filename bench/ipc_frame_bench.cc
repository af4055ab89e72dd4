// Encoding IPC messages and taking frames off a receive buffer the way a
// channel does (decode at an offset, compact once per read), beside a plain
// cursor loop over the same bytes that only reads each header and skips the
// body, in one run. Frames are 20 bytes (a 4-byte body) filling 64 KiB, or
// one frame with a 1 MiB body.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/log/log.h"
#include "core/processing/ipc_message_impl.h"

namespace {

using base::processing::IPCMessageImpl;

std::string Frames(size_t body_size, size_t total) {
  auto message = base::processing::CreateIPCMessage(7);
  message->WriteBytes(std::string(body_size, 'b').data(), body_size);
  auto frame = message->Encode();
  std::string out;
  while (out.size() + frame->size() <= total) out.append(frame->begin(), frame->end());
  return out;
}

const std::string& SmallFrames() {
  static const std::string bytes = Frames(4, 64 << 10);
  return bytes;
}
const std::string& LargeFrame() {
  static const std::string bytes = Frames(1 << 20, (1 << 20) + 16);
  return bytes;
}

void Quiet() { base::log::SetLogLevel(3); }

void RunDecodeLoop(benchmark::State& state, const std::string& bytes) {
  Quiet();
  for (auto _ : state) {
    std::string buffer = bytes;  // a read's worth of received bytes
    size_t offset = 0;
    bool too_large = false;
    size_t frames = 0;
    while (auto message = IPCMessageImpl::DecodeAt(buffer, &offset, IPCMessageImpl::kMessageBodyCap,
                                                   &too_large)) {
      benchmark::DoNotOptimize(message->id());
      ++frames;
    }
    buffer.erase(0, offset);
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void RunCursorLoop(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    std::string buffer = bytes;
    size_t offset = 0;
    size_t frames = 0;
    while (buffer.size() - offset >= 16) {
      uint32_t header[4];
      std::memcpy(header, buffer.data() + offset, sizeof(header));
      if (buffer.size() - offset - 16 < header[0]) break;
      benchmark::DoNotOptimize(header[1]);
      offset += 16 + header[0];
      ++frames;
    }
    buffer.erase(0, offset);
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Decode as the message's own contract has it: each frame erased from the
// front, moving the rest of the buffer down every time.
void BM_DecodeEraseEachSmallFrames(benchmark::State& state) {
  Quiet();
  const std::string& bytes = SmallFrames();
  for (auto _ : state) {
    std::string buffer = bytes;
    bool too_large = false;
    while (auto message =
               IPCMessageImpl::Decode(buffer, IPCMessageImpl::kMessageBodyCap, &too_large)) {
      benchmark::DoNotOptimize(message->id());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_DecodeLoopSmallFrames(benchmark::State& state) { RunDecodeLoop(state, SmallFrames()); }
void BM_CursorLoopSmallFrames(benchmark::State& state) { RunCursorLoop(state, SmallFrames()); }
void BM_DecodeLoopLargeFrame(benchmark::State& state) { RunDecodeLoop(state, LargeFrame()); }
void BM_CursorLoopLargeFrame(benchmark::State& state) { RunCursorLoop(state, LargeFrame()); }

void BM_EncodeSmall(benchmark::State& state) {
  auto message = base::processing::CreateIPCMessage(7);
  message->WriteUInt32(42);
  for (auto _ : state) benchmark::DoNotOptimize(message->Encode());
}

void BM_EncodeLarge(benchmark::State& state) {
  auto message = base::processing::CreateIPCMessage(7);
  message->WriteBytes(std::string(1 << 20, 'b').data(), 1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(message->Encode());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (1 << 20)));
}

BENCHMARK(BM_DecodeLoopSmallFrames);
BENCHMARK(BM_DecodeEraseEachSmallFrames);
BENCHMARK(BM_CursorLoopSmallFrames);
BENCHMARK(BM_DecodeLoopLargeFrame);
BENCHMARK(BM_CursorLoopLargeFrame);
BENCHMARK(BM_EncodeSmall);
BENCHMARK(BM_EncodeLarge);

}  // namespace

BENCHMARK_MAIN();
