// test-label: threading
#include "core/processing/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/log/logging.h"
#include "common/pkv/pkv.h"
#include "core/file/file_unzipper.h"
#include "core/file/file_zipper.h"
#include "core/processing/ipc_server_channel.h"
#include "core/processing/process_impl.h"
#include "core/threading/looper_thread.h"
#include "platform/message_window.h"
#include "platform/named_pipe.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

// The test binary doubles as a child process. Started under a link whose
// name (argument 0's last component) begins with one of the names below, it
// does that job before main and ends; its report goes to argument 0 followed
// by ".out" (argument 0 needs to be a path, and need not exist):
//   "hb-child-argv"  every argument, each followed by a zero byte;
//   "hb-child-fds"   a line "fd target" per open descriptor (the listing's
//                    own left out), then the "SigBlk:" line of its status.
// No shell takes part, so nothing redirects or adds descriptors.
namespace {

// Matched as a prefix, so a link or argument 0 may carry a suffix: "hb-child-argv-two" still
// selects this job while its report goes to a file of its own.
constexpr char kChildArgv[] = "hb-child-argv";
constexpr char kChildFds[] = "hb-child-fds";

// Returns an empty string when the file cannot be opened, and what was read so far when a read
// fails. The loop goes on until read gives 0, because files under /proc do not tell their length
// beforehand.
std::string ReadAll(const char* path) {
  std::string text;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0)
    text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return text;
}

// Takes the arguments from /proc because this runs before main, where no argv has been handed
// over. Each argument ends in a zero byte, so "a\0\0b\0" gives "a", "" and "b": an empty argument
// is kept.
std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  const std::string cmdline = ReadAll("/proc/self/cmdline");
  size_t start = 0;
  while (start < cmdline.size()) {
    size_t end = cmdline.find('\0', start);
    // Text without a closing zero still yields its last argument, and start then moves past the
    // end and stops the loop.
    if (end == std::string::npos) end = cmdline.size();
    args.push_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// Used by both sides: the child writes this text as its report, and the parent parses the same
// text through DescriptorTable, so the two tables can be compared target by target.
std::string Descriptors() {
  std::string report;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return report;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    // Passes over "." and "..", the entries that are not descriptor numbers.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const int fd = std::atoi(entry->d_name);
    // The descriptor opendir opened for this listing shows up in it and is gone after closedir.
    if (fd == own) continue;
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    // readlink adds no terminating zero, so the length bounds the string. A failed readlink gives
    // -1, and the descriptor is then listed with an empty target.
    report += std::to_string(fd) + " " + std::string(target, length > 0 ? length : 0) + "\n";
  }
  closedir(dir);
  // Read after closedir, once the descriptor list is complete, so the descriptor used here does
  // not appear in the report.
  const std::string status = ReadAll("/proc/self/status");
  const size_t line = status.find("SigBlk:");
  if (line != std::string::npos)
    report += status.substr(line, status.find('\n', line) - line) + "\n";
  return report;
}

// Does not return. It leaves through _exit, which skips exit handlers and static destructors; the
// process is still in the middle of its static initialisation and main has not run. Status 0 means
// the whole text was written, 2 that the report is absent or cut short, so the tests check the
// status before they read the file.
void Report(const std::string& argv0, const std::string& text) {
  const std::string path = argv0 + ".out";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) _exit(2);
  const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  _exit(whole ? 0 : 2);
}

// The descriptors this process had before main, from its own parent.
std::map<int, std::string> DescriptorTable() {
  std::map<int, std::string> table;
  std::string listing = Descriptors();
  size_t start = 0;
  while (start < listing.size()) {
    const size_t end = listing.find('\n', start);
    const std::string line = listing.substr(start, end - start);
    start = end == std::string::npos ? listing.size() : end + 1;
    // Drops the "SigBlk:" line, which Descriptors puts after the numbered ones.
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    const size_t space = line.find(' ');
    // atoi stops at the space, and only the first space separates: "5 /tmp/a b" becomes key 5 with
    // target "/tmp/a b".
    table[std::atoi(line.c_str())] = line.substr(space + 1);
  }
  return table;
}

// Filled during static initialisation, before a test has opened anything. The descriptor test uses
// it to excuse what the test runner itself passed on, which a child may then inherit as well.
const std::map<int, std::string> inherited_descriptors = DescriptorTable();

// The initialiser is where a child does its job. Objects in one file are initialised in order, so
// this runs after the table above, and a matching name ends in Report's _exit before main. A
// normal test run matches neither name and simply stores false.
const bool child_mode_done = [] {
  const std::vector<std::string> args = Arguments();
  if (args.empty()) return false;
  const std::string& argv0 = args.front();
  // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole argument is the name.
  const std::string name = argv0.substr(argv0.rfind('/') + 1);
  // rfind with position 0 can only match at the start, which makes this a prefix test.
  if (name.rfind(kChildArgv, 0) == 0) {
    std::string text;
    for (const std::string& arg : args) text += arg + '\0';
    Report(argv0, text);
  }
  if (name.rfind(kChildFds, 0) == 0) Report(argv0, Descriptors());
  return false;
}();

}  // namespace

namespace base::processing {
namespace {

using base::threading::Looper;
using base::threading::LooperThread;

// One record type for both callbacks, so a single recorder keeps them in the order they came. For
// "created" the value is 0 or a libuv error code; for "exited" it is the exit status.
struct Event {
  std::string what;  // "created" or "exited"
  int64_t value;
  Process* process;
};

// Handed to the library as a raw pointer, so the tests declare it before the process: locals go in
// reverse order and the delegate outlives the object that calls it.
struct RecordingDelegate : Process::Delegate {
  void OnCreated(Process* process, int result) override {
    events.Add({"created", result, process});
  }
  void OnExited(Process* process, int64_t status) override {
    events.Add({"exited", status, process});
  }
  // `nth` counts matching events only: Wait("exited", 50) waits for the fiftieth exit, however
  // many "created" events lie between.
  std::optional<Event> Wait(const std::string& what, size_t nth = 1) {
    return events.WaitFor([&](const Event& e) { return e.what == what; }, nth);
  }
  // Counts what has arrived by now without waiting. To show that something did not happen, a test
  // calls Settle first.
  size_t Count(const std::string& what) const {
    size_t n = 0;
    for (const Event& e : events.values()) n += e.what == what;
    return n;
  }
  hbtest::Recorder<Event> events;
};

std::atomic<int> kill_calls{0};
// Counts and still forwards the signal, so a test that kills a child sees it die. Signals a child
// sends to itself do not pass here.
int CountingKill(uv_process_t* handle, int signum) {
  ++kill_calls;
  return uv_process_kill(handle, signum);
}

// Empty `args` is a case of its own: the file then becomes argument 0. When `args` is given, its
// first element is argument 0 and the file only names the program.
std::unique_ptr<Process::Request> MakeRequest(std::string file,
                                              std::vector<std::string> args = {}) {
  auto request = std::make_unique<Process::Request>();
  request->file = std::move(file);
  request->args = std::move(args);
  return request;
}

// Runs what `looper` has queued so far.
void Drain(const std::shared_ptr<Looper>& looper) {
  std::promise<void> done;
  looper->PostRunnable([&] { done.set_value(); }, 0);
  done.get_future().wait();
}

// Gives an empty string when the link cannot be read. The length is needed because readlink writes
// no terminating zero.
std::string SelfPath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return std::string(path, length > 0 ? static_cast<size_t>(length) : 0);
}

// The counterpart of the argument report, in which a zero follows every argument, the last one
// included.
std::vector<std::string> SplitZeros(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\0', start);
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// stat follows links, so a link whose target is gone counts as absent.
bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Children are created on the worker looper and reported on the io looper, so the test thread can
// block in Wait without holding up either. The kill hook is process-wide; each test puts it in
// place and gives the previous one back.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LooperThread::InitializeLoopers("hbp");
    work_ = LooperThread::WorkerLooper();
    callback_ = LooperThread::IOLooper();
    previous_kill_ = internal::SetProcessKillFunctionForTesting(&CountingKill);
    kill_calls = 0;
  }
  void TearDown() override {
    internal::SetProcessKillFunctionForTesting(previous_kill_);
    // The fixture's own references go before the loopers are torn down.
    work_.reset();
    callback_.reset();
    LooperThread::UnInitializeLoopers();
  }

  // The delegate is borrowed, not owned: it has to live as long as the returned process may call
  // it.
  std::shared_ptr<Process> Spawn(std::string file, std::vector<std::string> args,
                                 RecordingDelegate& delegate) {
    return CreateSubProcess(MakeRequest(std::move(file), std::move(args)), work_, callback_,
                            &delegate);
  }
  // The exit status of one child, once it has exited.
  int64_t ExitStatusOf(std::string file, std::vector<std::string> args) {
    RecordingDelegate delegate;
    auto process = Spawn(std::move(file), std::move(args), delegate);
    auto created = delegate.Wait("created");
    EXPECT_TRUE(created && created->value == 0);
    auto exited = delegate.Wait("exited");
    EXPECT_TRUE(exited);
    return exited ? exited->value : -1;
  }
  // Nothing is left queued for the delegate.
  void Settle() {
    Drain(work_);
    Drain(callback_);
  }

  std::shared_ptr<Looper> work_;
  std::shared_ptr<Looper> callback_;
  internal::ProcessKillFunction previous_kill_ = nullptr;
};

TEST_F(ProcessTest, ArgumentVectorsArriveAsGiven) {
  hbtest::TempDir dir("hbproc");
  // The link's name is what turns this same binary into the reporting child.
  const std::string program = dir.File(kChildArgv);
  ASSERT_EQ(symlink(SelfPath().c_str(), program.c_str()), 0);

  // No arguments: the file alone is argument 0.
  RecordingDelegate alone;
  auto first = Spawn(program, {}, alone);
  ASSERT_TRUE(alone.Wait("exited"));
  EXPECT_EQ(alone.Wait("exited")->value, 0);
  EXPECT_EQ(SplitZeros(hbtest::ReadFile(program + ".out")), std::vector<std::string>{program});

  // Two arguments, the second full of what a shell would act on: they
  // arrive verbatim and the file only names the program.
  const std::string argv0 = dir.File(std::string(kChildArgv) + "-two");
  const std::string tricky =
      "a;b $(id) `id` * ? 'single' \"double\" two  spaces > " + dir.File("made");
  RecordingDelegate two;
  // The file is the link "hb-child-argv" and argument 0 is a path that does not exist. The child
  // goes by argument 0, so its report lands in "hb-child-argv-two.out" and the first child's
  // report stays untouched.
  auto second = Spawn(program, {argv0, tricky}, two);
  ASSERT_TRUE(two.Wait("exited"));
  EXPECT_EQ(two.Wait("exited")->value, 0);
  EXPECT_EQ(SplitZeros(hbtest::ReadFile(argv0 + ".out")),
            (std::vector<std::string>{argv0, tricky}));
  // Had a shell parsed the text, its "> made" part would have created this file.
  EXPECT_FALSE(Exists(dir.File("made")));  // no redirection ran
}

// A child ended by a signal is reported the way a shell does it, as 128 plus the signal number:
// SIGTERM (15) gives 143 and SIGKILL (9) gives 137. A normal exit gives its own code.
TEST_F(ProcessTest, ExitStatusesAndSignals) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> args;
    int64_t status;
  } cases[] = {
      {"true", "true", {}, 0},
      {"exit 3", "sh", {"sh", "-c", "exit 3"}, 3},
      {"ended by its own SIGTERM", "sh", {"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
  };
  for (const Case& c : cases) EXPECT_EQ(ExitStatusOf(c.file, c.args), c.status) << c.name;
  // The shell signalled itself with its own kill, so the hook has seen nothing yet.
  EXPECT_EQ(kill_calls, 0);

  RecordingDelegate delegate;
  // Far longer than the test needs, so the child is still asleep when Kill comes.
  auto sleeper = Spawn("sleep", {"sleep", "30"}, delegate);
  ASSERT_TRUE(delegate.Wait("created"));
  // With a successful "created" behind it, Kill has a running child to signal.
  EXPECT_EQ(delegate.Wait("created")->value, 0);
  sleeper->Kill();
  auto exited = delegate.Wait("exited");
  ASSERT_TRUE(exited);
  EXPECT_EQ(exited->value, 128 + SIGKILL);
  EXPECT_EQ(exited->process, sleeper.get());
  EXPECT_EQ(kill_calls, 1);
}

// After the exit the pid may belong to someone else, and after a failed
// spawn it is 0 (the whole process group): no signal is sent.
TEST_F(ProcessTest, KillSendsNothingAfterTheExitOrAFailedSpawn) {
  // Created before the first spawn so that the spawn's own error line is caught as well.
  hbtest::LogCapture capture;
  RecordingDelegate missing;
  auto failed = Spawn("hb-no-such-program", {}, missing);
  auto created = missing.Wait("created");
  ASSERT_TRUE(created);
  // A failed spawn is still answered through OnCreated, with the libuv error as its result.
  EXPECT_EQ(created->value, UV_ENOENT);
  EXPECT_TRUE(capture.Contains(4, "create process error:ENOENT"));
  failed->Kill();

  RecordingDelegate done;
  auto finished = Spawn("true", {}, done);
  ASSERT_TRUE(done.Wait("exited"));
  finished->Kill();
  // Gives a late signal or callback the chance to show before the counts are read.
  Settle();
  EXPECT_EQ(kill_calls, 0);
  // One line for each Kill: the process that never started and the one already finished.
  EXPECT_EQ(capture.Count(4, "kill process:ESRCH"), 2);
  EXPECT_EQ(missing.Count("exited"), 0u);  // a failed spawn never exits
  EXPECT_EQ(done.Count("exited"), 1u);
}

// Released while the child runs: no further call, the child goes on, and
// its exit is still reaped (no zombie under its pid).
TEST_F(ProcessTest, ReleasingTheObjectLeavesTheChildRunningAndReapsIt) {
  hbtest::TempDir dir("hbproc");
  const std::string pid_file = dir.File("pid");
  const std::string marker = dir.File("slept");
  RecordingDelegate delegate;
  auto process =
      Spawn("sh", {"sh", "-c", "echo $$ > " + pid_file + "; sleep 1; echo > " + marker}, delegate);
  // Waits for the newline, not just for the file: the shell creates the file empty before echo
  // writes, so a first read could find no pid or part of one.
  ASSERT_TRUE(hbtest::WaitUntil(
      [&] { return hbtest::ReadFile(pid_file).find('\n') != std::string::npos; }));
  const std::string pid =
      hbtest::ReadFile(pid_file).substr(0, hbtest::ReadFile(pid_file).find('\n'));
  // Creation has been reported before the release, so what is released is a process with a running
  // child.
  ASSERT_TRUE(delegate.Wait("created"));
  // Drops the test's reference while the shell is still in its one-second sleep or about to enter
  // it.
  process.reset();
  ASSERT_TRUE(hbtest::WaitUntil([&] { return Exists(marker); })) << "the child was not left to run";
  // A zombie keeps its /proc entry until its parent waits for it, so the entry going away shows
  // the exit was reaped and not merely that the child ended.
  EXPECT_TRUE(hbtest::WaitUntil([&] { return !Exists("/proc/" + pid); }))
      << "pid " << pid << " left unreaped";
  Settle();
  EXPECT_EQ(delegate.Count("exited"), 0u);
  EXPECT_EQ(kill_calls, 0);
}

// Pending SIGCHLDs merge into one, so fifty exits close together can arrive as fewer signals. Each
// child must still be reported, and just once.
TEST_F(ProcessTest, FiftyChildrenExitingAtOnce) {
  constexpr int kChildren = 50;
  RecordingDelegate delegate;
  // Holds every process until the end, so no address is used twice and the pointer can serve as
  // the key below.
  std::vector<std::shared_ptr<Process>> processes;
  for (int i = 0; i < kChildren; ++i) processes.push_back(Spawn("true", {}, delegate));
  ASSERT_TRUE(delegate.Wait("exited", kChildren));
  // Lets a surplus exit arrive, which the count per process would then show.
  Settle();
  std::map<Process*, int> exits;
  for (const Event& e : delegate.events.values()) {
    if (e.what == "exited") ++exits[e.process];
  }
  ASSERT_EQ(exits.size(), static_cast<size_t>(kChildren));
  // operator[] gives 0 for a process without an exit, so a missing report fails here just as a
  // double one does.
  for (const auto& process : processes) EXPECT_EQ(exits[process.get()], 1);
}

// A token is 24 lower-case hex digits, differs between two processes and stays the same after the
// exit. The second half builds ProcessImpl directly to read what it would pass to libuv.
TEST_F(ProcessTest, TokensFlagsAndArguments) {
  RecordingDelegate delegate;
  auto a = Spawn("true", {}, delegate);
  auto b = Spawn("true", {}, delegate);
  const std::string token = a->token();
  EXPECT_EQ(token.size(), 24u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(b->token().size(), 24u);
  EXPECT_NE(token, b->token());
  ASSERT_TRUE(delegate.Wait("exited", 2));
  EXPECT_EQ(a->token(), token);

  auto both = MakeRequest("prog", {"argument zero", "one"});
  both->detached = true;
  both->windows_hide = true;
  ProcessImpl flagged(std::move(both), work_, callback_, nullptr, nullptr);
  // 24 is UV_PROCESS_DETACHED (8) plus UV_PROCESS_WINDOWS_HIDE (16).
  EXPECT_EQ(flagged.spawn_flags(), 24u);
  // The given arguments pass unchanged: "prog" is not put in front of them.
  EXPECT_EQ(flagged.spawn_args(), (std::vector<std::string>{"argument zero", "one"}));
  ProcessImpl plain(MakeRequest("prog"), work_, callback_, nullptr, nullptr);
  EXPECT_EQ(plain.spawn_flags(), 0u);
  EXPECT_EQ(plain.spawn_args(), std::vector<std::string>{"prog"});
}

TEST_F(ProcessTest, OnTheWorkLooperItselfOnCreatedComesBeforeTheReturn) {
  RecordingDelegate delegate;
  std::shared_ptr<Process> process;
  size_t created_at_return = 0;
  Drain(work_);
  std::promise<void> done;
  work_->PostRunnable(
      [&] {
        // The same looper serves for work and callbacks, and the call is made on its thread.
        process = CreateSubProcess(MakeRequest("true"), work_, work_, &delegate);
        // Read within the same task. The looper cannot run another task before this one ends, so a
        // count of 1 means OnCreated was called directly from CreateSubProcess and not queued.
        created_at_return = delegate.Count("created");
        done.set_value();
      },
      0);
  // Also makes `process` and `created_at_return`, written on the looper's thread, visible to this
  // one.
  done.get_future().wait();
  EXPECT_EQ(created_at_return, 1u);
  EXPECT_EQ(delegate.Wait("created")->process, process.get());
  ASSERT_TRUE(delegate.Wait("exited"));
}

// The main looper has no libuv loop to spawn on. The error still arrives through the callback
// looper, so the test thread, which is main's own, need not pump.
TEST_F(ProcessTest, NoEventLoopAnswersInvalid) {
  RecordingDelegate delegate;
  auto process =
      CreateSubProcess(MakeRequest("true"), LooperThread::MainLooper(), callback_, &delegate);
  auto created = delegate.Wait("created");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->value, UV_EINVAL);
}

// Which of `table`'s descriptors point below `prefix`.
std::vector<int> DescriptorsUnder(const std::map<int, std::string>& table,
                                  const std::string& prefix) {
  std::vector<int> found;
  for (const auto& [fd, target] : table) {
    // Compares the text of the link only, so it finds paths that begin alike ("hbp" matches every
    // log file of that prefix) as well as kinds without a path, such as "socket:[123]".
    if (target.rfind(prefix, 0) == 0) found.push_back(fd);
  }
  return found;
}

// The child is this binary started again, so no shell adds or redirects
// descriptors: 0 to 2 are the null device, nothing the library holds at the
// spawn reaches it, and its signal mask is empty (the work looper blocks
// SIGPIPE).
TEST_F(ProcessTest, TheChildGetsNoLibraryDescriptorAndAnEmptySignalMask) {
  hbtest::TempDir dir("hbproc");
  // The log's hour file.
  base::log::SetLogDir(dir.path().c_str());
  // The wait that follows makes sure the log file is really open before the spawn; without it the
  // child could pass for want of anything to inherit.
  HB_LOG(4) << "a line that opens the hour file";
  ASSERT_TRUE(hbtest::WaitUntil(
      [&] { return !DescriptorsUnder(DescriptorTable(), dir.File("hbp")).empty(); }));
  // A key-value store's files.
  auto store = base::pkv::PKV::Create(
      dir.File("store"),
      base::pkv::PKVVersionConfig::KeepOldVersionAndUseLatestVersionForNewFile());
  // An unzip job's archive, held open: the job's looper is kept busy after
  // its start, between reads of a large entry.
  hbtest::WriteFile(dir.File("big"), std::string(4 << 20, 'x'));
  auto zip_request = std::make_unique<base::file::FileZipper::Request>();
  zip_request->zip_path = dir.File("archive.zip");
  zip_request->files = {dir.File("big")};
  hbtest::Gate zipped;
  auto zipper = base::file::CreateFileZipper(
      std::move(zip_request), LooperThread::FileLooper(),
      [&](base::file::FileZipper*, base::file::FileZipper::Response*) { zipped.Open(); });
  ASSERT_TRUE(zipper->Start());
  ASSERT_TRUE(zipped.Wait());
  auto unzip_request = std::make_unique<base::file::FileUnzipper::Request>();
  unzip_request->zip_path = dir.File("archive.zip");
  unzip_request->dest_dir = dir.File("out");
  auto unzipper = base::file::CreateFileUnzipper(
      std::move(unzip_request), LooperThread::FileLooper(),
      [](base::file::FileUnzipper*, base::file::FileUnzipper::Response*) {});
  hbtest::Gate release_file_looper;
  ASSERT_TRUE(unzipper->Start());
  // Queued behind the job's start, this task occupies the file looper, so the job cannot go on and
  // close its archive while the child is spawned.
  LooperThread::FileLooper()->PostRunnable([&] { release_file_looper.Wait(); }, 0);
  ASSERT_TRUE(hbtest::WaitUntil(
      [&] { return !DescriptorsUnder(DescriptorTable(), dir.File("archive.zip")).empty(); }));
  // A listening IPC server; its socket is the one new socket descriptor.
  platform::pipe::internal::SetPipeDirectoryForTesting(dir.File("pipes"));
  struct ListenResults : IPCServerChannel::Delegate {
    void OnNewChannel(std::shared_ptr<IPCClientChannel>) override {}
    void OnListenResult(int result) override { results.Add(result); }
    hbtest::Recorder<int> results;
  } listen_delegate;
  auto server_request = std::make_unique<IPCServerChannel::Request>();
  server_request->name = "hbproc";
  auto server =
      CreateIPCServerChannel(std::move(server_request), work_, &listen_delegate, callback_);
  // A socket's link target shows a number and no path, so the listening one is found by comparing
  // the lists from before and after StartListen.
  const std::vector<int> sockets_before = DescriptorsUnder(DescriptorTable(), "socket:");
  server->StartListen();
  ASSERT_TRUE(listen_delegate.results.WaitForCount(1));
  ASSERT_EQ(listen_delegate.results.values().front(), 0);
  std::vector<int> listening;
  for (int fd : DescriptorsUnder(DescriptorTable(), "socket:")) {
    if (std::find(sockets_before.begin(), sockets_before.end(), fd) == sockets_before.end()) {
      listening.push_back(fd);
    }
  }
  ASSERT_EQ(listening.size(), 1u);
  // The main looper's wake-up (this thread is the main looper's).
  const int wakeup = platform::window::WakeupFd();

  // Taken when everything is open and just before the spawn; this is what the child's list is held
  // against.
  const std::map<int, std::string> parent = DescriptorTable();
  std::vector<int> held = DescriptorsUnder(parent, dir.File("hbp"));
  for (const char* name : {"store", "archive.zip"}) {
    const std::vector<int> more = DescriptorsUnder(parent, dir.File(name));
    // Without an open descriptor here the later check would pass while testing nothing.
    EXPECT_FALSE(more.empty()) << name << " holds no descriptor";
    held.insert(held.end(), more.begin(), more.end());
  }
  // Added by number, since neither this one nor the listening socket has a target below the test
  // directory.
  held.push_back(wakeup);
  held.push_back(listening.front());

  const std::string program = dir.File(kChildFds);
  ASSERT_EQ(symlink(SelfPath().c_str(), program.c_str()), 0);
  RecordingDelegate delegate;
  auto child = Spawn(program, {}, delegate);
  auto exited = delegate.Wait("exited");
  // Opened ahead of the assertions: a failing one returns from the test, and the file looper would
  // still be waiting on the gate.
  release_file_looper.Open();
  ASSERT_TRUE(exited);
  ASSERT_EQ(exited->value, 0);

  const std::string report = hbtest::ReadFile(program + ".out");
  std::map<int, std::string> in_child;
  std::string signal_mask;
  size_t start = 0;
  while (start < report.size()) {
    const size_t end = report.find('\n', start);
    const std::string line = report.substr(start, end - start);
    start = end + 1;
    if (line.rfind("SigBlk:", 0) == 0) {
      // 7 is the length of "SigBlk:"; the search skips the blanks after it, leaving the bare hex
      // digits.
      signal_mask = line.substr(line.find_first_not_of(" \t", 7));
    } else if (!line.empty()) {
      in_child[std::atoi(line.c_str())] = line.substr(line.find(' ') + 1);
    }
  }
  // operator[] gives an empty target for a descriptor the child lacks, so a closed one fails here
  // too.
  for (int fd : {0, 1, 2}) EXPECT_EQ(in_child[fd], "/dev/null") << fd;
  EXPECT_EQ(signal_mask, "0000000000000000");
  for (const auto& [fd, target] : in_child) {
    if (fd <= 2 || inherited_descriptors.count(fd) != 0) continue;
    auto there = parent.find(fd);
    // The number alone proves nothing: 7 may be a store file in the parent and something else in
    // the child. Only the same number with the same target counts as passed on.
    EXPECT_FALSE(there != parent.end() && there->second == target)
        << "descriptor " << fd << " (" << target << ") reached the child";
  }
  // Stricter than the loop above: for the descriptors known to be the library's, the number must
  // not be open in the child at all.
  for (int fd : held) {
    EXPECT_EQ(in_child.count(fd), 0u)
        << "the library's descriptor " << fd << " (" << parent.at(fd) << ") reached the child";
  }
  // Both are told to stop while the delegate and the directory they use still exist.
  unzipper->Cancel();
  server->Stop();
  platform::pipe::internal::SetPipeDirectoryForTesting("");
}

}  // namespace
}  // namespace base::processing
