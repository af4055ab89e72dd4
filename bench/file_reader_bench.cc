// Read throughput of a page-cached file, in one run and for the same chunk
// sizes: the file reader on a looper thread (one queued libuv read per
// chunk, each completion handed to the delegate on the looper), the same
// chain of bare uv_fs_read requests on that looper, and a plain pread loop
// on the calling thread.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <uv.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/log/log.h"
#include "core/file/file_reader.h"
#include "core/threading/message_looper_default.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint64_t kFileSize = 64ull << 20;

// A 64 MiB file, written once and read once so that it is in the page cache.
// Its directory goes at exit.
const std::string& CachedFile() {
  static const hbtest::TempDir dir("hb-file-reader-bench");
  static const std::string path = [] {
    std::string file = dir.File("cached");
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
    std::ofstream out(file, std::ios::binary);
    for (uint64_t written = 0; written < kFileSize; written += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out.close();
    std::ifstream in(file, std::ios::binary);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    return file;
  }();
  return path;
}

// The library's looper on a thread of its own, kept for the whole run.
class LooperThread {
 public:
  LooperThread() {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      looper_ = std::make_shared<base::threading::MessageLooperDefault>("bench.file", false);
      ready.set_value();
      looper_->Run();
    });
    ready.get_future().wait();
  }
  ~LooperThread() {
    looper_->PostQuit();
    thread_.join();
  }
  const std::shared_ptr<base::threading::MessageLooperDefault>& looper() const { return looper_; }

 private:
  std::shared_ptr<base::threading::MessageLooperDefault> looper_;
  std::thread thread_;
};

std::unique_ptr<LooperThread> s_looper;

LooperThread& SharedLooper() {
  if (!s_looper) {
    base::log::SetLogPrintf(false);
    s_looper = std::make_unique<LooperThread>();
  }
  return *s_looper;
}

class CountingDelegate : public base::file::FileReader::Delegate {
 public:
  void OnReadStart(base::file::FileReader*, uint64_t) override {}
  void OnReadData(base::file::FileReader*, const uint8_t* data, uint64_t length) override {
    benchmark::DoNotOptimize(data[length - 1]);
    bytes_ += length;
  }
  void OnReadEnd(base::file::FileReader*, int32_t code, const char*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    code_ = code;
    done_ = true;
    cv_.notify_one();
  }
  // Bytes delivered, or 0 on failure.
  uint64_t Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
    return code_ == 0 ? bytes_ : 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  int32_t code_ = 1;
  uint64_t bytes_ = 0;
};

void BM_FileReader(benchmark::State& state) {
  const std::string& path = CachedFile();
  auto& looper = SharedLooper();
  for (auto _ : state) {
    CountingDelegate delegate;
    auto request = std::make_unique<base::file::FileReader::Request>();
    request->path = path;
    request->chunk_size = static_cast<uint64_t>(state.range(0));
    auto reader = base::file::CreateFileReader(std::move(request), looper.looper(), &delegate);
    reader->Start();
    if (delegate.Wait() != kFileSize) {
      state.SkipWithError("reader failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_PreadLoop(benchmark::State& state) {
  const std::string& path = CachedFile();
  std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    uint64_t offset = 0;
    while (offset < kFileSize) {
      ssize_t n = pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
      if (n <= 0) break;
      benchmark::DoNotOptimize(buffer[static_cast<size_t>(n) - 1]);
      offset += static_cast<uint64_t>(n);
    }
    close(fd);
    if (offset != kFileSize) {
      state.SkipWithError("pread failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// Bare libuv on the same looper thread: one uv_fs_read queued after
// another from its completion, as the reader does, without the reader.
struct UvReadChain {
  uv_fs_t request;
  uv_file fd;
  std::vector<char> buffer;
  uint64_t offset = 0;
  std::promise<uint64_t> done;

  void Next(uv_loop_t* loop) {
    uv_buf_t chunk = uv_buf_init(buffer.data(), static_cast<unsigned int>(buffer.size()));
    request.data = this;
    uv_fs_read(loop, &request, fd, &chunk, 1, static_cast<int64_t>(offset), OnRead);
  }
  static void OnRead(uv_fs_t* request) {
    auto* chain = static_cast<UvReadChain*>(request->data);
    const ssize_t n = request->result;
    uv_loop_t* loop = request->loop;
    uv_fs_req_cleanup(request);
    if (n > 0) {
      benchmark::DoNotOptimize(chain->buffer[static_cast<size_t>(n) - 1]);
      chain->offset += static_cast<uint64_t>(n);
    }
    if (n > 0 && chain->offset < kFileSize) {
      chain->Next(loop);
    } else {
      chain->done.set_value(chain->offset);
    }
  }
};

void BM_UvReadChain(benchmark::State& state) {
  const std::string& path = CachedFile();
  auto& looper = SharedLooper();
  for (auto _ : state) {
    UvReadChain chain;
    chain.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    chain.buffer.resize(static_cast<size_t>(state.range(0)));
    std::future<uint64_t> done = chain.done.get_future();
    looper.looper()->PostRunnable(
        [&chain, &looper] { chain.Next(static_cast<uv_loop_t*>(looper.looper()->NativeHandle())); },
        0);
    const uint64_t bytes = done.get();
    close(chain.fd);
    if (bytes != kFileSize) {
      state.SkipWithError("uv_fs_read failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// 4 KiB shows the per-chunk cost, 64 KiB is the reader's default.
BENCHMARK(BM_FileReader)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_UvReadChain)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_PreadLoop)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  s_looper.reset();
  return 0;
}
