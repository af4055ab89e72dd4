/*
 * Zips the downloaded file, unzips the archive and compares the result with the original. Both
 * jobs follow one pattern: the main thread starts the job, then pumps until the callback has
 * stored a code and set a flag in a shared JobEnd. The first failure ends the step, and the later
 * stages do not run.
 */
#include "examples/archive_step.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "core/file/file_unzipper.h"
#include "core/file/file_zipper.h"
#include "core/threading/looper_thread.h"
#include "examples/main_thread_pump.h"

namespace example {
namespace {

using base::threading::LooperThread;

// Held by shared_ptr in both the waiting function and the callback, so a callback that comes after
// the wait has run out still writes to live memory.
struct JobEnd {
  std::atomic<bool> done{false};
  std::atomic<int> code{-1};
};

// -1 when they differ or one cannot be read, else the size.
int64_t CompareFiles(const std::string& a, const std::string& b) {
  std::ifstream left(a, std::ios::binary);
  std::ifstream right(b, std::ios::binary);
  if (!left || !right) return -1;
  int64_t size = 0;
  std::vector<char> x(1 << 16), y(1 << 16);
  while (true) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    // A pass that reads nothing ends the loop: a file of 100000 bytes takes passes of 65536, 34464
    // and 0. Files of unequal length differ in a count by then.
    if (left.gcount() != right.gcount()) return -1;
    if (!std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) return -1;
    size += left.gcount();
    if (left.gcount() == 0) return right.peek() == EOF ? size : -1;
  }
}

// The callback of either job: its code, then the end.
auto RecordEnd(std::shared_ptr<JobEnd> end) {
  return [end](auto*, auto* response) {
    // The code goes first: whoever sees done set may read the code at once.
    end->code.store(response->code);
    end->done.store(true);
    WakeMainThread();
  };
}

// Starts the job and pumps until it ends; true for code 0.
template <typename Job>
bool RunJob(Job& job, const JobEnd& end) {
  // A job that refuses to start is not waited for.
  return job.Start() && PumpUntil([&] { return end.done.load(); }, kStepWait) &&
         end.code.load() == 0;
}

bool Zip(const std::string& file, const std::string& zip_path) {
  auto end = std::make_shared<JobEnd>();
  auto request = std::make_unique<base::file::FileZipper::Request>();
  request->zip_path = zip_path;
  request->files = {file};
  auto zipper =
      base::file::CreateFileZipper(std::move(request), LooperThread::FileLooper(), RecordEnd(end));
  return RunJob(*zipper, *end);
}

bool Unzip(const std::string& zip_path, const std::string& dir) {
  auto end = std::make_shared<JobEnd>();
  auto request = std::make_unique<base::file::FileUnzipper::Request>();
  request->zip_path = zip_path;
  request->dest_dir = dir;
  auto unzipper = base::file::CreateFileUnzipper(std::move(request), LooperThread::FileLooper(),
                                                 RecordEnd(end));
  return RunJob(*unzipper, *end);
}

}  // namespace

StepResult ZipAndUnzip(const SessionContext& context) {
  const std::string& file = context.downloaded_path;
  if (file.empty()) return StepResult::Failed("no downloaded file");
  const std::string zip_path = context.scratch_dir + "/session.zip";
  const std::string dir = context.scratch_dir + "/unzipped";
  if (!Zip(file, zip_path)) return StepResult::Failed("the zipper failed on " + file);
  std::error_code error;
  // This overload reports through error instead of throwing; the size is used only in the closing
  // message.
  const auto zip_size = std::filesystem::file_size(zip_path, error);
  if (!Unzip(zip_path, dir)) return StepResult::Failed("the unzipper failed on " + zip_path);
  const std::string copy = dir + "/" + std::filesystem::path(file).filename().string();
  const int64_t size = CompareFiles(file, copy);
  // 0 is a match too, that of two empty files.
  if (size < 0) return StepResult::Failed(copy + " differs from " + file);
  return StepResult::Ok(std::filesystem::path(file).filename().string() + " (" +
                        std::to_string(size) + " bytes) zipped into " + std::to_string(zip_size) +
                        " bytes, unzipped into " + dir + ": the same bytes");
}

}  // namespace example
