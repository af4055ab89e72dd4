// Zipping and unzipping a 50 MB tree (40 files in 4 directories, half text,
// half incompressible bytes), in one run: the library's zipper and unzipper
// on a looper thread beside Info-ZIP's zip and unzip run as child processes
// on the same files, at the same (zlib default) level, without directory
// entries. Both unzippers extract the same archive.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/log/log.h"
#include "common/utils/file_util.h"
#include "core/file/file_unzipper.h"
#include "core/file/file_zipper.h"
#include "tests/core/file/zip_job_support.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kDirs = 4;
constexpr int kFilesPerDir = 10;
constexpr size_t kFileSize = 1250 * 1000;  // 40 files: 50 MB

// The input shared by all four benchmarks. The bytes field is the uncompressed total, which
// zipping and unzipping both report as processed, so their throughputs compare directly.
struct Tree {
  std::string root;
  std::vector<std::string> files;
  uint64_t bytes = 0;
};

// The content depends on the index alone, so every run gets the same files. The first half is
// words, the second half pseudo-random bytes.
std::string FileBytes(int index) {
  std::string bytes;
  bytes.reserve(kFileSize);
  static const char* const kWords[] = {"meeting ", "video ", "audio ", "participant ",
                                       "share ",   "mute ",  "host\n", "room "};
  // The multiplier is odd, so different indexes give different seeds modulo 2^32.
  uint32_t state = 2654435761u * static_cast<uint32_t>(index + 1);
  while (bytes.size() < kFileSize / 2) {
    state = state * 1664525 + 1013904223;
    // The top three bits pick one of the eight words: a state of 0xA0000000 gives 5, "mute ". The
    // last word may run past the halfway mark by up to 11 bytes, and the byte loop then fills what
    // remains.
    bytes += kWords[state >> 29];
  }
  while (bytes.size() < kFileSize) {
    state = state * 1664525 + 1013904223;
    bytes.push_back(static_cast<char>(state >> 24));
  }
  bytes.resize(kFileSize);
  return bytes;
}

const Tree& BenchTree() {
  static const hbtest::TempDir dir("hb-zip-bench");  // goes at exit
  // Initialised after the directory above, whose path it needs.
  static const Tree tree = [] {
    Tree made;
    made.root = dir.path();
    for (int d = 0; d < kDirs; ++d) {
      const std::string dir = made.root + "/tree/d" + std::to_string(d);
      std::filesystem::create_directories(dir);
      for (int f = 0; f < kFilesPerDir; ++f) {
        // The number runs on across directories (d = 2, f = 3 gives f23.dat), so all 40 names
        // differ. They must, since zip -j below drops the directories and equal names would clash.
        const std::string path = dir + "/f" + std::to_string(d * kFilesPerDir + f) + ".dat";
        const std::string bytes = FileBytes(d * kFilesPerDir + f);
        // The temporary stream closes at the end of this statement, so the file is written out
        // before its path is recorded.
        std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
        made.files.push_back(path);
        made.bytes += bytes.size();
      }
    }
    return made;
  }();
  return tree;
}

hbtest::RunningLooper& Looper() {
  // Created on first use and not deleted, so no static destructor tears the looper down at exit.
  static hbtest::RunningLooper* looper = new hbtest::RunningLooper("zip_bench");
  return *looper;
}

void RemoveTree(const std::string& path) { std::filesystem::remove_all(path); }

// The archive both unzippers extract, made once by the library's zipper.
std::string ZipWithLibrary(const std::string& zip_path) {
  auto request = std::make_unique<base::file::FileZipper::Request>();
  request->zip_path = zip_path;
  request->files = BenchTree().files;
  std::promise<int> done;
  auto zipper = base::file::CreateFileZipper(
      std::move(request), Looper().looper(),
      [&](base::file::FileZipper*, base::file::FileZipper::Response* r) {
        done.set_value(r->code);
      });
  zipper->Start();
  // Blocks until the callback has reported. The callback refers to the local promise, so this
  // function must not return earlier.
  int code = done.get_future().get();
  // An empty path stands for failure; BM_FileZipper tests for it.
  return code == 0 ? zip_path : "";
}

const std::string& SharedArchive() {
  // Runs once, whichever unzip benchmark asks first. A failure is kept as an empty path and not
  // tried again.
  static const std::string path = ZipWithLibrary(BenchTree().root + "/shared.zip");
  return path;
}

void BM_FileZipper(benchmark::State& state) {
  const std::string zip_path = BenchTree().root + "/library.zip";
  for (auto _ : state) {
    if (ZipWithLibrary(zip_path).empty()) state.SkipWithError("zipper failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BenchTree().bytes));
}

void BM_InfoZipZip(benchmark::State& state) {
  const std::string zip_path = BenchTree().root + "/infozip.zip";
  // Quiet, file names without directories, no extra file attributes.
  std::vector<std::string> argv = {"zip", "-q", "-j", "-X", zip_path};
  argv.insert(argv.end(), BenchTree().files.begin(), BenchTree().files.end());
  for (auto _ : state) {
    state.PauseTiming();
    util::file::RemoveFile(zip_path);  // zip would otherwise update it
    state.ResumeTiming();
    if (hbtest::RunTool(argv).exit_code != 0) state.SkipWithError("zip failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BenchTree().bytes));
}

void BM_FileUnzipper(benchmark::State& state) {
  const std::string dest = BenchTree().root + "/out-library";
  // Fetched before the loop, so making the archive is not timed.
  const std::string& archive = SharedArchive();
  for (auto _ : state) {
    state.PauseTiming();
    // Untimed, so that each iteration extracts into a missing directory and pays the same cost.
    // Removing a path that does not exist, as on the first iteration, is no error.
    RemoveTree(dest);
    state.ResumeTiming();
    auto request = std::make_unique<base::file::FileUnzipper::Request>();
    request->zip_path = archive;
    request->dest_dir = dest;
    // A promise can be fulfilled only once, so each iteration has its own.
    std::promise<int> done;
    auto unzipper = base::file::CreateFileUnzipper(
        std::move(request), Looper().looper(),
        [&](base::file::FileUnzipper*, base::file::FileUnzipper::Response* r) {
          done.set_value(r->code);
        });
    unzipper->Start();
    if (done.get_future().get() != 0) state.SkipWithError("unzipper failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BenchTree().bytes));
}

void BM_InfoZipUnzip(benchmark::State& state) {
  const std::string dest = BenchTree().root + "/out-infozip";
  const std::string& archive = SharedArchive();
  for (auto _ : state) {
    state.PauseTiming();
    RemoveTree(dest);
    state.ResumeTiming();
    // With -o unzip overwrites without asking, so the child does not stop at a prompt.
    if (hbtest::RunTool({"unzip", "-q", "-o", archive, "-d", dest}).exit_code != 0) {
      state.SkipWithError("unzip failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BenchTree().bytes));
}

// The work happens on the looper thread or in a child process, which the CPU time of the
// benchmark's own thread would miss, so wall time is used for all four.
BENCHMARK(BM_FileZipper)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_InfoZipZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FileUnzipper)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_InfoZipUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  base::log::SetLogLevel(base::log::kLogFault);  // the zipper logs each file at level 6
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The archives and both output directories lie under this root, so one removal takes them all.
  RemoveTree(BenchTree().root);
  return 0;
}
