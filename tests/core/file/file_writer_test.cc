// The writer's call sequences on real files, driven on a looper thread of
// its own: append and in-place writes, batching, both kinds of close and the
// refusals after them, bad descriptors, truncation in its place among the
// writes (writes held in flight by occupying libuv's worker threads), and a
// short write finished after the file-size limit is lifted.
// test-label: threading

#include "core/file/file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/utils/file_util.h"
#include "core/file/file_writer_impl.h"
#include "core/threading/looper_thread.h"
#include "tests/core/file/thread_pool_blocker.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/file_job_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace base::file {
namespace {

using hbtest::ExclusiveOpenSucceeds;
using hbtest::RunningLooper;
using hbtest::WaitUntilClosed;
using Events = std::vector<std::string>;

// Writes down what it is told as short lines ("opened 100", "written 10 110",
// "closed 110") and lets a test wait for them.
class RecordingWriterDelegate : public FileWriter::Delegate {
 public:
  void OnFileOpened(FileWriter* writer, int64_t position) override {
    Record(writer, "opened " + std::to_string(position));
  }
  void OnDataWritten(FileWriter* writer, int64_t bytes, int64_t position) override {
    Record(writer, "written " + std::to_string(bytes) + " " + std::to_string(position));
  }
  void OnFileClosed(FileWriter* writer, int64_t result) override {
    Record(writer, "closed " + std::to_string(result));
  }

  // Called on the looper, after the line is written down.
  void set_on_event(std::function<void(FileWriter*, const std::string&)> on_event) {
    // Stored without the mutex and read by the looper without it, so it has to be set before the
    // writer is opened.
    on_event_ = std::move(on_event);
  }
  // The count is the total since the delegate was made, not the number of new events. Returns
  // false when the long wait runs out.
  bool WaitForEvents(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, hbtest::kLongWait, [&] { return events_.size() >= count; });
  }
  bool WaitForClosed() {
    std::unique_lock<std::mutex> lock(mutex_);
    // closed_ stays set once a close was reported, so a wait that starts after the event returns
    // at once.
    return cv_.wait_for(lock, hbtest::kLongWait, [&] { return closed_; });
  }
  Events events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::set<long> threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  std::set<FileWriter*> owners() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return owners_;
  }

 private:
  // Runs on the thread that delivers the callback. A waiter can wake before on_event_ has run, so
  // a test that depends on what on_event_ does needs a signal of its own, such as the gate in the
  // test that ends the writer from a callback.
  void Record(FileWriter* writer, const std::string& line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(line);
      threads_.insert(syscall(SYS_gettid));
      owners_.insert(writer);
      if (line.rfind("closed ", 0) == 0) closed_ = true;
      cv_.notify_all();
    }
    // Called outside the lock, since the mutex is not recursive and a handler that asked for
    // events() would otherwise block itself.
    if (on_event_) on_event_(writer, line);
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  Events events_;
  std::set<long> threads_;
  std::set<FileWriter*> owners_;
  bool closed_ = false;
  std::function<void(FileWriter*, const std::string&)> on_event_;
};

// Byte i is (131 * i + 17 * seed + 1) mod 256, so seed 0 begins 1, 132, 7 and seed 1 begins 18.
// Different seeds make misplaced buffers visible, and a shorter pattern is a prefix of a longer
// one with the same seed.
std::string Pattern(size_t size, int seed = 0) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 17 + 1) & 0xff);
  return bytes;
}

std::unique_ptr<FileWriter::Buffer> Buf(const std::string& bytes) {
  return std::make_unique<FileWriter::Buffer>(bytes.begin(), bytes.end());
}

std::unique_ptr<FileWriter::BufferList> List(const std::vector<std::string>& parts) {
  auto list = std::make_unique<FileWriter::BufferList>();
  for (const auto& part : parts) list->push_back(Buf(part));
  return list;
}

// Offset -1 asks for appending at the end of the file; 0 or more asks for writing in place from
// that position.
std::unique_ptr<FileWriter::Request> PathRequest(const std::string& path, int64_t offset) {
  auto request = std::make_unique<FileWriter::Request>();
  request->path = path;
  request->offset = offset;
  return request;
}

// A writer on a looper of its own, opened on a file that holds `initial`.
struct Fixture {
  explicit Fixture(const std::string& initial, int64_t offset = -1) {
    // The file is written before the writer exists, so the size reported on opening is that of
    // `initial`.
    hbtest::WriteFile(path, initial);
    writer = CreateFileWriter(PathRequest(path, offset), looper.looper(), &delegate);
  }
  void OpenAndWait() {
    // A failed ASSERT leaves this helper, not the test. The wait accepts any first event, so a
    // failed open also ends it, and the test's comparison of events shows the difference.
    ASSERT_TRUE(writer->Open());
    ASSERT_TRUE(delegate.WaitForEvents(1));
  }

  hbtest::TempDir dir;
  const std::string path = dir.File("data");
  RunningLooper looper;
  RecordingWriterDelegate delegate;
  // Declared last and so destroyed first, while the delegate and the looper it was given are still
  // alive.
  std::unique_ptr<FileWriter> writer;
};

// ---- Sequences ----

TEST(FileWriterTest, AppendsToAnExistingFileAndReportsItsSizes) {
  const std::string initial = Pattern(100);
  Fixture f(initial);
  f.OpenAndWait();
  EXPECT_EQ(f.writer->Write(Buf(Pattern(10, 1))), 0);
  EXPECT_TRUE(f.writer->Close(false));
  ASSERT_TRUE(f.delegate.WaitForClosed());
  // The position is absolute: 100 bytes present plus 10 written gives 110, and a drained close
  // reports the final position.
  EXPECT_EQ(f.delegate.events(), (Events{"opened 100", "written 10 110", "closed 110"}));
  EXPECT_EQ(hbtest::ReadFile(f.path), initial + Pattern(10, 1));
  long looper_thread = 0;
  // Fetches the thread id on the looper itself, to prove that the callbacks came from there and
  // not from a libuv worker.
  f.looper.RunSync([&] { looper_thread = syscall(SYS_gettid); });
  EXPECT_EQ(f.delegate.threads(), std::set<long>{looper_thread});
  EXPECT_EQ(f.delegate.owners(), std::set<FileWriter*>{f.writer.get()});
  EXPECT_TRUE(ExclusiveOpenSucceeds(f.path)) << "closed";
}

TEST(FileWriterTest, OffsetZeroOverwritesInPlace) {
  const std::string initial = Pattern(100);
  Fixture f(initial, 0);
  f.OpenAndWait();
  f.writer->Write(Buf(Pattern(10, 1)));
  f.writer->Close(false);
  ASSERT_TRUE(f.delegate.WaitForClosed());
  EXPECT_EQ(f.delegate.events(), (Events{"opened 0", "written 10 10", "closed 10"}));
  // The file is not cut on opening: the first 10 bytes are replaced and the other 90 stay.
  EXPECT_EQ(hbtest::ReadFile(f.path), Pattern(10, 1) + initial.substr(10));
}

TEST(FileWriterTest, SixBuffersWhileIdleGoOutAsBatchesOfFourAndTwo) {
  Fixture f("", 0);
  f.OpenAndWait();
  std::vector<std::string> parts;
  std::string all;
  for (int i = 1; i <= 6; ++i) {
    parts.push_back(Pattern(i, i));
    all += parts.back();
  }
  // The buffers are 1 to 6 bytes long. The first four make 1 + 2 + 3 + 4 = 10 bytes, the last two
  // 5 + 6 = 11, ending at 21, so the sizes reveal where the list was split.
  EXPECT_EQ(f.writer->Write(List(parts)), 0);
  f.writer->Close(false);
  ASSERT_TRUE(f.delegate.WaitForClosed());
  EXPECT_EQ(f.delegate.events(),
            (Events{"opened 0", "written 10 10", "written 11 21", "closed 21"}));
  EXPECT_EQ(hbtest::ReadFile(f.path), all);
}

TEST(FileWriterTest, BuffersHandedOverDuringAWriteFollowItAndADrainedCloseWaitsForThem) {
  Fixture f(Pattern(100));
  f.OpenAndWait();
  {
    hbtest::ThreadPoolBlocker blocker(f.looper);
    f.writer->Write(Buf("aaaa"));
    f.looper.RunSync([] {});  // the first write is queued behind the blockers
    f.writer->Write(Buf("bb"));
    f.writer->Write(List({"c", "dd"}));
    EXPECT_TRUE(f.writer->Close(false));
    // By now the close request has passed through the looper too, and still nothing but the
    // opening is reported, since the first write has not completed.
    f.looper.RunSync([] {});
    EXPECT_EQ(f.delegate.events(), Events{"opened 100"});
  }
  ASSERT_TRUE(f.delegate.WaitForClosed());
  // What gathered behind the first write goes out together, even though it came from two calls: 2
  // + 1 + 2 = 5 bytes, from 104 to 109.
  EXPECT_EQ(f.delegate.events(),
            (Events{"opened 100", "written 4 104", "written 5 109", "closed 109"}));
  EXPECT_EQ(hbtest::ReadFile(f.path), Pattern(100) + "aaaabbcdd");
}

TEST(FileWriterTest, CloseNowDiscardsTheQueueAndDeliversNothing) {
  Fixture f(Pattern(100));
  f.OpenAndWait();
  {
    hbtest::ThreadPoolBlocker blocker(f.looper);
    f.writer->Write(Buf("aaaa"));
    f.looper.RunSync([] {});
    f.writer->Write(Buf("bb"));
    EXPECT_TRUE(f.writer->Close(true));
    f.looper.RunSync([] {});
    // The descriptor has to stay open while a worker may still use it. If it were closed now, its
    // number could go to another file and the write would land there.
    EXPECT_FALSE(ExclusiveOpenSucceeds(f.path)) << "not closed under the write in flight";
  }
  // The write in flight lands; its completion closes the file.
  EXPECT_TRUE(WaitUntilClosed(f.looper, f.path));
  EXPECT_EQ(f.delegate.events(), Events{"opened 100"});
  // "aaaa" was already handed to libuv and cannot be called back; "bb" was still queued in the
  // writer and is dropped.
  EXPECT_EQ(hbtest::ReadFile(f.path), Pattern(100) + "aaaa");
}

TEST(FileWriterTest, DestroyingTheWriterWithAWriteInFlightDeliversNothing) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("data"), "");
  RunningLooper looper;
  Events events;
  {
    auto delegate = std::make_unique<RecordingWriterDelegate>();
    auto writer =
        CreateFileWriter(PathRequest(dir.File("data"), -1), looper.looper(), delegate.get());
    writer->Open();
    ASSERT_TRUE(delegate->WaitForEvents(1));
    hbtest::ThreadPoolBlocker blocker(looper);
    writer->Write(Buf("abc"));
    looper.RunSync([] {});
    // The write is still held up here, so the state it needs must outlive the writer object; the
    // bytes found in the file at the end confirm that it does.
    writer.reset();
    // Copied out now, because the delegate is freed on purpose in the next step.
    events = delegate->events();
    delegate.reset();  // a late callback would touch freed memory
  }
  EXPECT_TRUE(WaitUntilClosed(looper, dir.File("data")));
  EXPECT_EQ(events, Events{"opened 0"});
  EXPECT_EQ(hbtest::ReadFile(dir.File("data")), "abc");
}

TEST(FileWriterTest, CloseNowOrDestroyFromInsideACallbackEndsEverything) {
  struct Case {
    const char* name;
    // Matched against the recorded line, so each case picks its moment by text. The five one-byte
    // buffers go out as four and one, which gives the positions 104 and 105.
    const char* at;  // the line whose callback ends the writer
    bool destroy;
    Events events;
    std::string written;
  };
  const Case cases[] = {
      {"close in written", "written 4 104", false, {"opened 100", "written 4 104"}, "abcd"},
      {"destroy in opened", "opened 100", true, {"opened 100"}, ""},
      {"destroy in written", "written 4 104", true, {"opened 100", "written 4 104"}, "abcd"},
      {"destroy in closed",
       "closed 105",
       true,
       {"opened 100", "written 4 104", "written 1 105", "closed 105"},
       "abcde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(Pattern(100));
    hbtest::Gate ended;
    f.delegate.set_on_event([&](FileWriter* writer, const std::string& line) {
      if (line != c.at) return;
      if (c.destroy) {
        // Destroys the writer while it is calling its delegate, so the writer's code must not
        // touch its own members after the callback returns.
        f.writer.reset();
      } else {
        EXPECT_TRUE(writer->Close(true));
        // The first immediate close takes effect and answers true; a repeated one has nothing left
        // to end and answers false.
        EXPECT_FALSE(writer->Close(true));
      }
      ended.Open();
    });
    // Every call is made before the first callback can end the writer.
    hbtest::Gate hold;
    // Holds up the looper, so opening, writing and closing are just queued. Without it the handler
    // could reset f.writer while this thread is still calling through it.
    f.looper.looper()->PostRunnable([&] { hold.Wait(); }, 0);
    ASSERT_TRUE(f.writer->Open());
    f.writer->Write(List({"a", "b", "c", "d", "e"}));
    // The "closed 105" event comes from a drained close, so that case alone has to ask for one.
    // The other cases end earlier.
    if (c.at == std::string("closed 105")) f.writer->Close(false);
    hold.Open();
    // Waits for the handler and not for the event, because the line is recorded before the handler
    // runs.
    ASSERT_TRUE(ended.Wait());
    EXPECT_TRUE(WaitUntilClosed(f.looper, f.path));
    f.looper.RunSync([] {});
    EXPECT_EQ(f.delegate.events(), c.events);
    EXPECT_EQ(hbtest::ReadFile(f.path), Pattern(100) + c.written);
  }
}

// ---- Refusals ----

struct RefusalCase {
  const char* name;
  std::function<void(Fixture&)> end;  // ends the writer's use one way
  Events events;
  // After an immediate close the answer is false. After a drained close or a failed open it is
  // true, though no further event follows.
  bool close_answer;  // what Close(false) answers afterwards
};

TEST(FileWriterTest, RefusesFurtherWorkAfterEachKindOfClose) {
  const RefusalCase cases[] = {
      {"close now",
       [](Fixture& f) {
         f.OpenAndWait();
         EXPECT_TRUE(f.writer->Close(true));
       },
       {"opened 0"},
       false},
      {"drained close",
       [](Fixture& f) {
         f.OpenAndWait();
         EXPECT_TRUE(f.writer->Close(false));
         ASSERT_TRUE(f.delegate.WaitForClosed());
       },
       {"opened 0", "closed 0"},
       true},
      {"drained close asked, its step not yet run",
       [](Fixture& f) {
         hbtest::Gate hold;
         // With the looper held, the drained close has been accepted but has not run. The write is
         // refused all the same, so the refusal is decided on the calling thread, not when the
         // queued step runs.
         f.looper.looper()->PostRunnable([&] { hold.Wait(); }, 0);
         EXPECT_TRUE(f.writer->Open());
         EXPECT_TRUE(f.writer->Close(false));
         EXPECT_EQ(f.writer->Write(Buf("x")), -1);
         hold.Open();
         ASSERT_TRUE(f.delegate.WaitForClosed());
       },
       {"opened 0", "closed 0"},
       true},
      {"failed open",
       [](Fixture& f) {
         // Replaces the fixture's unopened writer with one whose parent directories do not exist.
         // Open still answers true, since the file is opened later on the looper, and the failure
         // arrives as "closed -1" without an "opened" line.
         f.writer = CreateFileWriter(PathRequest(f.dir.File("no/such/dir"), -1), f.looper.looper(),
                                     &f.delegate);
         EXPECT_TRUE(f.writer->Open());
         ASSERT_TRUE(f.delegate.WaitForClosed());
       },
       {"closed -1"},
       true},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f("", 0);
    c.end(f);
    EXPECT_FALSE(f.writer->Open());
    EXPECT_EQ(f.writer->Write(Buf("late")), -1);
    EXPECT_EQ(f.writer->Write(List({"late"})), -1);
    EXPECT_EQ(f.writer->Truncate(0), -1);
    EXPECT_EQ(f.writer->Close(false), c.close_answer);
    // Two passes, so that a step posted by another step also gets its turn before the events are
    // compared.
    f.looper.RunSync([] {});
    f.looper.RunSync([] {});
    EXPECT_EQ(f.delegate.events(), c.events) << "no second close is reported";
    EXPECT_EQ(hbtest::ReadFile(f.path), "");
  }
}

TEST(FileWriterTest, NullAndEmptyBufferListsAreRefused) {
  hbtest::LogCapture log;
  Fixture f("", 0);
  f.OpenAndWait();
  // The typed null pointers choose the overload; a bare nullptr would fit both versions of Write.
  EXPECT_EQ(f.writer->Write(std::unique_ptr<FileWriter::Buffer>()), -1);
  EXPECT_EQ(f.writer->Write(std::unique_ptr<FileWriter::BufferList>()), -1);
  auto with_null = List({"a"});
  with_null->push_back(nullptr);
  // One null buffer refuses the whole list. The "a" beside it is not written, which is why the
  // events below count just the 2 bytes of "ok".
  EXPECT_EQ(f.writer->Write(std::move(with_null)), -1);
  // An empty list answers 0, unlike a null one, and causes no "written" event.
  EXPECT_EQ(f.writer->Write(std::make_unique<FileWriter::BufferList>()), 0);
  f.writer->Write(Buf("ok"));
  f.writer->Close(false);
  ASSERT_TRUE(f.delegate.WaitForClosed());
  EXPECT_EQ(f.delegate.events(), (Events{"opened 0", "written 2 2", "closed 2"}));
  EXPECT_TRUE(log.Contains(1, "buffer list should not be empty!"));
}

TEST(FileWriterTest, WrapperWithAnEmptySlotAndLoopersWithoutAnEventLoopRefuse) {
  FileWriterWrapper empty(nullptr);
  EXPECT_FALSE(empty.Open());
  EXPECT_EQ(empty.Write(Buf("a")), -1);
  EXPECT_EQ(empty.Truncate(0), -1);
  EXPECT_FALSE(empty.Close(false));
  EXPECT_FALSE(empty.Close(true));

  hbtest::LogCapture log;
  hbtest::TempDir dir;
  RecordingWriterDelegate delegate;
  // Without a looper there is nothing to run the work on, so Open answers false at once, and
  // destroying the writer reports nothing either.
  auto writer = CreateFileWriter(PathRequest(dir.File("data"), -1), nullptr, &delegate);
  EXPECT_FALSE(writer->Open());
  EXPECT_EQ(writer->Write(Buf("a")), -1);
  EXPECT_TRUE(log.Contains(1, "FileWriter::Open refused"));
  writer.reset();
  EXPECT_TRUE(delegate.events().empty());
}

// ---- Descriptors ----

// A descriptor number that names no open file now.
int UnusedDescriptor() {
  // The kernel hands out the lowest free number, so one from 900 up is unlikely to be taken by a
  // file opened later in the test. Returns -1 if the range is full, which the caller checks.
  for (int fd = 900; fd < 1000; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) return fd;
  }
  return -1;
}

TEST(FileWriterTest, BadDescriptorsEndWithANegativeClose) {
  struct Case {
    const char* name;
    int fd;
    int64_t offset;
    bool write;
    Events events;
  };
  const int unused = UnusedDescriptor();
  ASSERT_GE(unused, 0);
  // Appending needs the file size, so a dead number is found by fstat and its error becomes the
  // close result. Writing in place needs no size: the same number is reported as "opened 0" and
  // fails at the first write, with -1.
  const Case cases[] = {
      {"negative", -2, -1, false, {"closed -1"}},
      {"negative, in place", -7, 0, false, {"closed -1"}},
      {"closed number, append: fstat fails",
       unused,
       -1,
       false,
       {"closed " + std::to_string(UV_EBADF)}},
      {"closed number, in place: the write fails", unused, 0, true, {"opened 0", "closed -1"}},
  };
  hbtest::LogCapture log;
  RunningLooper looper;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWriterDelegate delegate;
    auto request = std::make_unique<FileWriter::Request>();
    request->fd = c.fd;
    request->offset = c.offset;
    auto writer = CreateFileWriter(std::move(request), looper.looper(), &delegate);
    EXPECT_TRUE(writer->Open());
    if (c.write) {
      ASSERT_TRUE(delegate.WaitForEvents(1));
      writer->Write(Buf("x"));
    }
    ASSERT_TRUE(delegate.WaitForClosed());
    looper.RunSync([] {});
    EXPECT_EQ(delegate.events(), c.events);
  }
  EXPECT_TRUE(log.Contains(3, "fstat error:EBADF"));
  EXPECT_TRUE(log.Contains(3, "write error:EBADF"));
  EXPECT_TRUE(log.Contains(3, "close error:EBADF"));
}

TEST(FileWriterTest, AdoptsAGivenDescriptorAndClosesIt) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("data"), Pattern(7));
  const int fd = open(dir.File("data").c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  RunningLooper looper;
  RecordingWriterDelegate delegate;
  auto request = std::make_unique<FileWriter::Request>();
  request->fd = fd;
  request->filemap = true;
  auto writer = CreateFileWriter(std::move(request), looper.looper(), &delegate);
  writer->Open();
  // Nothing waits for the opening here: calls made right after Open are carried out in order, so
  // the write still starts at position 7.
  writer->Write(Buf("xyz"));
  writer->Close(false);
  ASSERT_TRUE(delegate.WaitForClosed());
  EXPECT_EQ(delegate.events(), (Events{"opened 7", "written 3 10", "closed 10"}));
  // Passing a descriptor hands over its ownership. The caller must not close it again, as the
  // number may belong to another file by then.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the writer closed the descriptor";
  EXPECT_EQ(hbtest::ReadFile(dir.File("data")), Pattern(7) + "xyz");
}

// No log capture here: the logger's files would take the freed number.
TEST(FileWriterImplTest, ForgetsTheDescriptorAfterAFailedClose) {
  hbtest::TempDir dir;
  hbtest::WriteFile(dir.File("a"), "");
  const int stale = open(dir.File("a").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(stale, 0);
  auto request = std::make_shared<FileWriter::Request>();
  request->fd = stale;
  request->offset = 0;
  // Uses the implementation directly on the test's thread, without looper or delegate, so failures
  // come back as return values instead of events.
  FileWriterImpl writer(request);
  ASSERT_TRUE(writer.Open());
  ASSERT_EQ(close(stale), 0);  // closed behind the writer's back
  // The close fails because the number is already dead, but the writer must still drop it. A retry
  // could otherwise hit whatever file has received the number since.
  EXPECT_FALSE(writer.Close(false));
  EXPECT_EQ(writer.descriptor(), -1);

  // The number is reused by an unrelated file, which the writer leaves alone.
  const int unrelated = open(dir.File("a").c_str(), O_RDWR | O_CLOEXEC);
  // POSIX gives a new open the lowest free number, so the one just freed comes back. The rest of
  // the test has no meaning unless it does.
  ASSERT_EQ(unrelated, stale);
  EXPECT_FALSE(writer.Close(false));
  EXPECT_EQ(writer.Write(std::make_shared<FileWriter::BufferList>(std::move(*List({"x"})))), -1);
  EXPECT_EQ(writer.Truncate(0), UV_EBADF);
  // The unrelated file is still open and, by the next check, still empty: neither the second close
  // nor the write reached it.
  EXPECT_GE(fcntl(unrelated, F_GETFD), 0);
  EXPECT_EQ(hbtest::ReadFile(dir.File("a")), "");
  close(unrelated);
}

TEST(FileWriterTest, ExclusiveWriterKeepsOtherExclusiveOpenersOutUntilClosed) {
  Fixture f("");
  f.OpenAndWait();
  EXPECT_FALSE(ExclusiveOpenSucceeds(f.path));
  f.writer->Close(false);
  ASSERT_TRUE(f.delegate.WaitForClosed());
  EXPECT_TRUE(ExclusiveOpenSucceeds(f.path));
}

// ---- Truncation ----

TEST(FileWriterTest, TruncateToZeroInAppendModeRestartsAtTheNewEnd) {
  Fixture f(Pattern(100));
  f.OpenAndWait();
  // The cut moves the append position as well: the next 10 bytes start at 0 and end at 10, not at
  // 110.
  EXPECT_EQ(f.writer->Truncate(0), 0);
  f.writer->Write(Buf(Pattern(10, 3)));
  f.writer->Close(false);
  ASSERT_TRUE(f.delegate.WaitForClosed());
  EXPECT_EQ(f.delegate.events(), (Events{"opened 100", "written 10 10", "closed 10"}));
  EXPECT_EQ(hbtest::ReadFile(f.path), Pattern(10, 3));
}

// A truncation asked for while a write is in flight runs after that write
// and every buffer handed over before it, and before those handed over after
// it: a restarted download never gets a stale chunk after its cut.
TEST(FileWriterTest, TruncateDuringAWriteInFlightKeepsItsPlace) {
  struct Case {
    const char* name;
    int64_t offset;
    Events events;
    std::string contents;
  };
  // Appending: 100 + 4 = 104, + 2 = 106, cut to 0, then "new" ends at 3. In place from 50: 54, 56,
  // cut to 3, and the position is drawn back to the new end, so "new" ends at 6 instead of leaving
  // a gap up to 56.
  const Case cases[] = {
      {"append",
       -1,
       {"opened 100", "written 4 104", "written 2 106", "written 3 3", "closed 3"},
       "new"},
      {"in place beyond the cut",
       50,
       {"opened 50", "written 4 54", "written 2 56", "written 3 6", "closed 6"},
       Pattern(100).substr(0, 3) + "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(Pattern(100), c.offset);
    f.OpenAndWait();
    {
      hbtest::ThreadPoolBlocker blocker(f.looper);
      f.writer->Write(Buf("old1"));
      f.looper.RunSync([] {});  // in flight behind the blockers
      f.writer->Write(Buf("o2"));
      EXPECT_EQ(f.writer->Truncate(c.offset == -1 ? 0 : 3), 0);
      // Handed over before the cut has run. If it joined "o2" in one batch, the cut would remove
      // it or come too early, so the truncation has to split the queue here.
      f.writer->Write(Buf("new"));
      f.writer->Close(false);
      f.looper.RunSync([] {});
    }
    ASSERT_TRUE(f.delegate.WaitForClosed());
    EXPECT_EQ(f.delegate.events(), c.events);
    EXPECT_EQ(hbtest::ReadFile(f.path), c.contents);
  }
}

TEST(FileWriterTest, AFailedTruncateIsLoggedAndChangesNothing) {
  hbtest::LogCapture log;
  Fixture f(Pattern(20), 0);
  f.OpenAndWait();
  // A negative length is invalid. The failure shows in the log alone: the position stays 0 and the
  // next write and the close go through as usual.
  f.writer->Truncate(-5);
  f.writer->Write(Buf("ab"));
  f.writer->Close(false);
  ASSERT_TRUE(f.delegate.WaitForClosed());
  EXPECT_EQ(f.delegate.events(), (Events{"opened 0", "written 2 2", "closed 2"}));
  EXPECT_EQ(hbtest::ReadFile(f.path), "ab" + Pattern(20).substr(2));
  EXPECT_TRUE(log.Contains(3, "write error:invalid argument"));
}

// ---- Short writes ----

// A write that reaches the file-size limit is short; what it left of its
// batch is written again once the limit is lifted (here from inside the
// callback, before the next write goes out).
TEST(FileWriterTest, AShortWriteKeepsTheRestOfItsBatch) {
  // Exceeding the limit raises SIGXFSZ, whose default action kills the process. When it is
  // ignored, the write comes back short or fails with an error instead.
  signal(SIGXFSZ, SIG_IGN);
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
  Fixture f(Pattern(100));
  f.delegate.set_on_event([&](FileWriter*, const std::string& line) {
    // Lifts the limit as soon as the short write is reported. The rest of the batch goes out after
    // this callback, so it finds room.
    if (line == "written 5 105") setrlimit(RLIMIT_FSIZE, &original);
  });
  f.OpenAndWait();
  rlimit limited = original;
  // Only the soft limit is lowered; with the hard one untouched, an unprivileged process may raise
  // it again. The file holds 100 bytes, which leaves room for exactly 5 more.
  limited.rlim_cur = 105;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  f.writer->Write(List({"abc", "defg", "hij"}));
  f.writer->Close(false);
  ASSERT_TRUE(f.delegate.WaitForClosed());
  // The limit applies to the whole process, so it is restored here even if the callback did not
  // see its line.
  setrlimit(RLIMIT_FSIZE, &original);
  // The cut falls inside a buffer: "abc" and "de" make the first 5 bytes, "fg" and "hij" the other
  // 5. Resuming at a buffer boundary would lose or repeat bytes.
  EXPECT_EQ(f.delegate.events(),
            (Events{"opened 100", "written 5 105", "written 5 110", "closed 110"}));
  EXPECT_EQ(hbtest::ReadFile(f.path), Pattern(100) + "abcdefghij");
}

TEST(FileWriterTest, AShortWriteWhoseRestFailsEndsWithAFailedClose) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
  Fixture f(Pattern(100));
  f.OpenAndWait();
  rlimit limited = original;
  limited.rlim_cur = 105;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // Five bytes fit. The retry for the other five starts at the limit and fails, and the writer
  // closes by itself with -1; the test does not ask for a close.
  f.writer->Write(Buf("abcdefghij"));
  ASSERT_TRUE(f.delegate.WaitForClosed());
  setrlimit(RLIMIT_FSIZE, &original);
  EXPECT_EQ(f.delegate.events(), (Events{"opened 100", "written 5 105", "closed -1"}));
  EXPECT_EQ(f.writer->Write(Buf("x")), -1);
  EXPECT_EQ(hbtest::ReadFile(f.path), Pattern(100) + "abcde");
}

// ---- Threads ----

TEST(FileWriterLooperSetTest, WritesOnTheFileLooper) {
  using base::threading::LooperThread;
  // Starts the process-wide loopers. The inner block makes sure the writer and its delegate are
  // gone before they are shut down again.
  LooperThread::InitializeLoopers("filejobs");
  {
    hbtest::TempDir dir;
    RecordingWriterDelegate delegate;
    auto writer =
        CreateFileWriter(PathRequest(dir.File("data"), -1), LooperThread::FileLooper(), &delegate);
    writer->Open();
    writer->Write(Buf("abc"));
    writer->Close(false);
    ASSERT_TRUE(delegate.WaitForClosed());
    EXPECT_EQ(delegate.events(), (Events{"opened 0", "written 3 3", "closed 3"}));
    const long file_thread = std::stol(LooperThread::LooperThreadById(4)->ThreadId());
    // One thread id in the set means that opening, writing and closing were all reported on the
    // looper with id 4.
    EXPECT_EQ(delegate.threads(), std::set<long>{file_thread});
  }
  LooperThread::UnInitializeLoopers();
}

// Fails the stress below if called once its writer's Close(true) returned.
class WatchfulWriterDelegate : public FileWriter::Delegate, public hbtest::CallWatch {
 public:
  // Each callback goes to CallWatch, which counts the calls and notes those that arrive after
  // MarkCancelled.
  void OnFileOpened(FileWriter*, int64_t) override { Saw(); }
  void OnDataWritten(FileWriter*, int64_t, int64_t) override { Saw(); }
  void OnFileClosed(FileWriter*, int64_t) override { Saw(); }
};

TEST(FileWriterTest, CrossThreadCloseStress) {
  hbtest::TempDir dir;
  RunningLooper looper;
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    auto delegate = std::make_unique<WatchfulWriterDelegate>();
    // Rounds share four files, so a writer may meet the file of an earlier round whose last write
    // is still finishing. The outcome of the writes does not matter here, just when the callbacks
    // come.
    auto writer = CreateFileWriter(PathRequest(dir.File("data" + std::to_string(round % 4)), -1),
                                   looper.looper(), delegate.get());
    writer->Open();
    for (int i = 0; i < 6; ++i) writer->Write(Buf(Pattern(512, i)));
    // Waits for 0 to 7 callbacks, depending on the round, so the close falls at different stages.
    // The bound is needed because a writer may make fewer calls than the round waits for.
    for (int spin = 0; delegate->calls() < round % 8 && spin < 100000; ++spin) {
      std::this_thread::yield();
    }
    // Even rounds end with an immediate close and odd ones by destruction alone; both must have
    // stopped the callbacks by the time they return. Marking comes afterwards, so a call made
    // during either is not counted as late.
    if (round % 2 == 0) {
      writer->Close(true);
      delegate->MarkCancelled();
      writer.reset();
    } else {
      writer.reset();
      delegate->MarkCancelled();
    }
    // Freed at once, so a callback that still came would run on a dead object instead of passing
    // unnoticed.
    delegate.reset();
  }
  looper.Stop();  // every write in flight completes before the loop closes
  EXPECT_EQ(hbtest::CallWatch::late_calls(), 0);
  // With the looper stopped, each file can be opened exclusively again, so no round has left a
  // descriptor open.
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(ExclusiveOpenSucceeds(dir.File("data" + std::to_string(i))));
}

}  // namespace
}  // namespace base::file
