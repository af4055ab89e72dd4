// The job frame's cancel protocol on the file reader: no callback once a
// cancel has returned, from any thread, with reads in flight, and from
// inside the job's own callbacks.
// test-label: threading

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/utils/file_util.h"
#include "core/file/file_reader.h"
#include "tests/core/file/recording_reader_delegate.h"
#include "tests/core/file/thread_pool_blocker.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/file_job_support.h"
#include "tests/support/temp_dir.h"

namespace base::file {
namespace {

using hbtest::RecordingReaderDelegate;
using hbtest::RunningLooper;
using hbtest::WaitUntilClosed;
using Events = std::vector<std::string>;

std::unique_ptr<FileReader::Request> MakeRequest(const std::string& path, bool auto_continue,
                                                 uint64_t chunk_size = 65536) {
  auto request = std::make_unique<FileReader::Request>();
  request->path = path;
  request->auto_continue = auto_continue;
  request->chunk_size = chunk_size;
  return request;
}

TEST(FileJobCancelTest, DestroyingTheWrapperWithAReadInFlightDeliversNothing) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("data"), std::string(3 * 65536, 'x'));
  RunningLooper looper;
  auto events = std::make_shared<Events>();
  {
    auto delegate = std::make_unique<RecordingReaderDelegate>();
    auto reader =
        CreateFileReader(MakeRequest(dir.File("data"), false), looper.looper(), delegate.get());
    reader->Start();
    ASSERT_TRUE(delegate->WaitForEvents(1));
    hbtest::ThreadPoolBlocker blocker(looper);
    reader->Read();
    looper.RunSync([] {});  // the read is queued behind the blockers now
    reader.reset();
    *events = delegate->events();
    delegate.reset();  // a late callback would touch freed memory
    blocker.Release();
  }
  // The completion finds no delegate, closes the file and frees the reader.
  EXPECT_TRUE(WaitUntilClosed(looper, dir.File("data")));
  EXPECT_EQ(*events, Events{"start 196608"});
}

struct InsideCase {
  const char* what;
  const char* cancel_at;  // the line after which the delegate cancels
  bool destroy;           // destroy the wrapper instead of Close
  bool auto_continue;
};

void PrintTo(const InsideCase& inside_case, std::ostream* os) { *os << inside_case.what; }

class CancelInsideCallbackTest : public testing::TestWithParam<InsideCase> {};

TEST_P(CancelInsideCallbackTest, NoFurtherCallbackAndNoDeadlock) {
  const InsideCase& c = GetParam();
  hbtest::TempDir dir;
  const std::string path =
      c.cancel_at == std::string("end 0 ") ? dir.File("small") : dir.File("data");
  hbtest::WriteFile(dir.File("data"), std::string(3 * 65536 + 5, 'y'));
  hbtest::WriteFile(dir.File("small"), "abc");
  RunningLooper looper;
  RecordingReaderDelegate delegate;
  std::unique_ptr<FileReader> reader =
      CreateFileReader(MakeRequest(path, c.auto_continue), looper.looper(), &delegate);
  hbtest::Gate cancelled;
  delegate.set_on_event([&](FileReader* owner, const std::string& line) {
    if (!c.auto_continue && line.rfind("end", 0) != 0) owner->Read();
    if (line != c.cancel_at) return;
    if (c.destroy) {
      reader.reset();
    } else {
      owner->Close();
      owner->Close();
    }
    cancelled.Open();
  });
  reader->Start();
  ASSERT_TRUE(cancelled.Wait());
  looper.RunSync([] {});
  EXPECT_TRUE(WaitUntilClosed(looper, path));
  Events events = delegate.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), c.cancel_at);
  EXPECT_EQ(std::count(events.begin(), events.end(), std::string(c.cancel_at)), 1);
}

const InsideCase kInsideCases[] = {
    {"CloseInStart", "start 196613", false, true},
    {"DestroyInStart", "start 196613", true, true},
    {"CloseInDataAuto", "data 65536", false, true},
    {"DestroyInDataAuto", "data 65536", true, true},
    {"CloseInDataByRead", "data 65536", false, false},
    {"DestroyInDataByRead", "data 65536", true, false},
    {"DestroyInEnd", "end 0 ", true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, CancelInsideCallbackTest, testing::ValuesIn(kInsideCases),
                         [](const testing::TestParamInfo<InsideCase>& row) {
                           return std::string(row.param.what);
                         });

// Fails the stress below if called once its reader's cancel has returned.
class WatchfulDelegate : public FileReader::Delegate, public hbtest::CallWatch {
 public:
  void OnReadStart(FileReader*, uint64_t) override { Saw(); }
  void OnReadData(FileReader*, const uint8_t*, uint64_t) override { Saw(); }
  void OnReadEnd(FileReader*, int32_t, const char*) override { Saw(); }
};

TEST(FileJobCancelTest, CrossThreadCancelStress) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("data"), std::string(64 * 1024, 'z'));
  RunningLooper looper;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    auto delegate = std::make_unique<WatchfulDelegate>();
    auto reader = CreateFileReader(MakeRequest(dir.File("data"), true, 4096), looper.looper(),
                                   delegate.get());
    reader->Start();
    // Cancel at different moments: before the start step, between chunks,
    // around the end.
    for (int spin = 0; delegate->calls() < round % 18 && spin < 100000; ++spin) {
      std::this_thread::yield();
    }
    if (round % 2 == 0) {
      reader->Close();
      delegate->MarkCancelled();
      reader.reset();
    } else {
      reader.reset();
      delegate->MarkCancelled();
    }
    delegate.reset();
  }
  looper.Stop();  // every read in flight completes before the loop closes
  EXPECT_EQ(hbtest::CallWatch::late_calls(), 0);
}

}  // namespace
}  // namespace base::file
