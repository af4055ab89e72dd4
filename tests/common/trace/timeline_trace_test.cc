// Timeline traces on real directories and stores: completion and reports,
// the saved record's bytes, leftovers found by Init (from a real child
// process killed with SIGKILL, hand-made records, links and locked stores).
#include "common/trace/timeline_trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/pkv/pkv.h"
#include "common/trace/timeline_trace_manager_impl.h"
#include "common/trace/timeline_trace_record.h"
#include "common/utils/crypto_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

// The crash test copies these entries into the environment of the process it spawns.
extern char** environ;

namespace base::trace {
namespace {

namespace fs = std::filesystem;
using Node = TimelineTrace::TraceSessionNode;

// Holds one callback call by value: the callback gets references, and the tests read the reports
// after it has returned.
struct Report {
  std::string trace_name;
  Node summary;
  std::vector<Node> nodes;
};

// Init with a callback that collects every report.
class TimelineTraceTest : public ::testing::Test {
 protected:
  // Init itself reports the leftovers it finds, so tests about leftovers must put them on disk
  // before calling this.
  void InitTraces() {
    manager_->Init(dir_.path(), [this](const std::string& name, const Node& summary,
                                       const std::vector<Node>& nodes) {
      reports_.push_back(Report{name, summary, nodes});
    });
  }
  // The directory and the store share the trace's name, so "login" gives <dir>/login/login. The
  // file on disk also ends in ".pk", which tests add when they look for it.
  std::string StorePath(const std::string& name) const {
    return dir_.path() + "/" + name + "/" + name;
  }
  // The record saved for a trace that nobody holds any more.
  TimelineTraceRecord SavedRecord(const std::string& name) const {
    // Callers first remove the trace from the manager and reset their own pointer, so that the
    // store can be opened here. A missing "content" key reads as an empty string.
    auto store =
        pkv::PKV::Create(StorePath(name), pkv::PKVVersionConfig::ClearIncompatibleVersionData(1));
    return DecodeTimelineTraceRecord(util::crypto::Decode64(store->GetString("content", "")));
  }

  TimelineTrace* manager_ = TimelineTrace::GetInstance();
  hbtest::TempDir dir_;
  std::vector<Report> reports_;
};

// Low byte first, always four bytes: 1000 is 0x3E8 and becomes E8 03 00 00.
std::string U32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}
// The length counts bytes and no terminator follows, so "cut" becomes 03 00 00 00 and then the
// three letters.
std::string Str(const std::string& s) { return U32(static_cast<uint32_t>(s.size())) + s; }

// Writes under the same key and version that SavedRecord reads. The store handle is local, so this
// function no longer holds it when a later Init looks at the directory.
void WriteRecord(const std::string& store_path, const std::string& content) {
  fs::create_directories(fs::path(store_path).parent_path());
  auto store = pkv::PKV::Create(store_path, pkv::PKVVersionConfig::ClearIncompatibleVersionData(1));
  store->SetString("content", content, pkv::kString2048);
}

TEST_F(TimelineTraceTest, LastNodeReportsDefaultSummaryAndRemovesTheDirectory) {
  InitTraces();
  auto trace = manager_->CreateTimelineTrace("login", {"a", "b", "c"});
  ASSERT_TRUE(trace);
  EXPECT_TRUE(fs::is_directory(dir_.path() + "/login"));
  trace->LogNode("a", 0, {});
  // The first node alone already puts a store on disk; saving does not wait for the trace to
  // finish.
  EXPECT_TRUE(fs::exists(StorePath("login") + ".pk"));
  trace->LogNode("b", 0, {{"k", "v"}});
  EXPECT_TRUE(reports_.empty());
  trace->LogNode("c", 0, {});
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].trace_name, "login");
  EXPECT_EQ(reports_[0].summary.err, 0);
  // A trace that reaches its last node gets a default summary, so done is false here although
  // every node below is done.
  EXPECT_FALSE(reports_[0].summary.done);
  ASSERT_EQ(reports_[0].nodes.size(), 3u);
  for (const Node& node : reports_[0].nodes) {
    EXPECT_TRUE(node.done);
    EXPECT_EQ(node.status, 1);
    EXPECT_GT(node.time, 0u);
  }
  EXPECT_EQ(reports_[0].nodes[1].extras.at("k"), "v");
  EXPECT_FALSE(fs::exists(dir_.path() + "/login"));
  // Still registered, and it runs again from the start.
  EXPECT_EQ(manager_->GetTimelineTrace("login"), trace);
  trace->LogNode("a", 0, {});
  EXPECT_TRUE(fs::exists(StorePath("login") + ".pk"));
}

// An error on a node before the last one ends the trace at once and becomes the summary's err. An
// error on the last node counts as reaching the end: the summary keeps 0 and the error shows only
// in that node.
TEST_F(TimelineTraceTest, ErrorsEndTheTrace) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> logged;
    int summary_err;
    // 0 is a node never logged, 1 one logged with err 0, 2 one logged with an error. In the first
    // case b ends the trace, so c stays 0.
    std::vector<int> status;  // per node a, b, c
  } cases[] = {
      {"error before the last node", {{"a", 0}, {"b", 7}}, 7, {1, 2, 0}},
      {"error on the last node", {{"a", 0}, {"b", 0}, {"c", 9}}, 0, {1, 1, 2}},
  };
  InitTraces();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports_.clear();
    // A finished trace stays registered and a taken name is refused, so each case needs its own:
    // t0, then t1.
    std::string name = "t" + std::to_string(n++);
    auto trace = manager_->CreateTimelineTrace(name, {"a", "b", "c"});
    for (const auto& [node, err] : c.logged) trace->LogNode(node, err, {});
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].summary.err, c.summary_err);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(reports_[0].nodes[i].status, c.status[i]) << i;
      EXPECT_EQ(reports_[0].nodes[i].done, c.status[i] != 0) << i;
    }
    // Nodes are logged in order from a, so the last one logged sits at index size - 1.
    const auto& [last_node, last_err] = c.logged.back();
    EXPECT_EQ(reports_[0].nodes[c.logged.size() - 1].err, last_err) << last_node;
    EXPECT_FALSE(fs::exists(dir_.path() + "/" + name));
  }
}

TEST_F(TimelineTraceTest, LoggingAnEarlierNodeAgainResetsTheTail) {
  InitTraces();
  hbtest::LogCapture capture;
  auto trace = manager_->CreateTimelineTrace("t", {"a", "b", "c"});
  trace->LogNode("a", 0, {});
  trace->LogNode("b", 0, {});
  // Going back to index 0 clears b, so b at index 1 is the next one expected when c, index 2, is
  // logged.
  trace->LogNode("a", 0, {{"again", "1"}});
  trace->LogNode("c", 5, {});  // out of order: logged, with an info line
  EXPECT_TRUE(capture.Contains(6, "node: c index:2"));
  EXPECT_TRUE(capture.Contains(6, "[t] insert node_name[c], err[5]"));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_TRUE(reports_[0].nodes[0].done);
  EXPECT_FALSE(reports_[0].nodes[1].done);
  EXPECT_EQ(reports_[0].summary.err, 0);  // the last node is done: default summary

  // The record after a, b, a shows b and c not done.
  auto again = manager_->CreateTimelineTrace("u", {"a", "b", "c"});
  // Ends on a, so this trace never finishes and its record stays on disk to be read back.
  again->LogNode("a", 0, {});
  again->LogNode("b", 0, {});
  again->LogNode("a", 0, {});
  // The manager and the local pointer both hold the trace; both must let go before SavedRecord
  // opens the store.
  manager_->RemoveTimelineTrace("u");
  again.reset();
  TimelineTraceRecord record = SavedRecord("u");
  ASSERT_EQ(record.nodes.size(), 3u);
  EXPECT_TRUE(record.nodes[0].done);
  EXPECT_FALSE(record.nodes[1].done);
  EXPECT_FALSE(record.nodes[2].done);
}

TEST_F(TimelineTraceTest, SavedRecordHasTheDocumentedBytes) {
  InitTraces();
  auto trace = manager_->CreateTimelineTrace("t", {"a", "b", "c"});
  trace->LogNode("a", 0, {});
  manager_->RemoveTimelineTrace("t");
  trace.reset();
  auto store =
      pkv::PKV::Create(StorePath("t"), pkv::PKVVersionConfig::ClearIncompatibleVersionData(1));
  EXPECT_EQ(store->GetFormatVersion(), 1);
  // Layout: version byte, trace name, node count, node names, then one entry per node. A done node
  // has a 1 byte, its name, status, value and number of extras; here 1, 0 and 0. A node not done
  // is a single zero byte, so b and c are the last two bytes.
  std::string expected = std::string("\x01", 1) + Str("t") + U32(3) + Str("a") + Str("b") +
                         Str("c") + std::string("\x01", 1) + Str("a") + U32(1) + U32(0) + U32(0) +
                         std::string("\x00\x00", 2);
  EXPECT_EQ(store->GetString("content", ""), util::crypto::Encode64(expected));

  // Extras go in ascending key order; value keeps its low 32 bits.
  TimelineTraceRecord record{"x", {"n"}, {Node{}}};
  // 0x100000002 is 2^32 + 2, so 2 is written. The three U32(2) below are the status, the cut value
  // and the number of extras, and key a comes before z although z is given first.
  record.nodes[0] = Node{{{"z", "1"}, {"a", "2"}}, "n", true, 5, 0x100000002ULL, 3, 2};
  std::string bytes = std::string("\x01", 1) + Str("x") + U32(1) + Str("n") +
                      std::string("\x01", 1) + Str("n") + U32(2) + U32(2) + U32(2) + Str("a") +
                      Str("2") + Str("z") + Str("1");
  EXPECT_EQ(EncodeTimelineTraceRecord(record), bytes);
  TimelineTraceRecord back = DecodeTimelineTraceRecord(bytes);
  // Time and err have no place in the bytes, so they come back as 0 whatever the node held before
  // encoding.
  EXPECT_EQ(back.nodes[0].time, 0u);
  EXPECT_EQ(back.nodes[0].err, 0);
  EXPECT_EQ(back.nodes[0].value, 2u);
  EXPECT_EQ(back.nodes[0].extras.size(), 2u);
}

TEST_F(TimelineTraceTest, RefusalsChangeNothing) {
  InitTraces();
  hbtest::LogCapture capture;
  auto trace = manager_->CreateTimelineTrace("t", {"a", "b"});
  trace->LogNode("x", 0, {});
  EXPECT_TRUE(capture.Contains(1, "node: x not exit"));
  EXPECT_FALSE(fs::exists(StorePath("t") + ".pk"));

  // The name alone decides: a different node list does not make it a new trace.
  EXPECT_FALSE(manager_->CreateTimelineTrace("t", {"a"}));
  EXPECT_TRUE(capture.Contains(1, "timeline trace exist"));
  bool function_named = false;
  for (const auto& e : capture.Entries()) {
    function_named |= e.message == "timeline trace exist" &&
                      e.function == "base::trace::TimelineTraceManagerImpl::CreateTimelineTrace";
  }
  EXPECT_TRUE(function_named);

  // An unregistered name yields a shared non-null trace, the same object for "nobody" and "other",
  // so callers can log without a null check and nothing reaches the disk.
  auto unknown = manager_->GetTimelineTrace("nobody");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown, manager_->GetTimelineTrace("other"));
  unknown->LogNode("a", 0, {});
  EXPECT_FALSE(fs::exists(dir_.path() + "/nobody"));

  // A record longer than 2048 Base64 characters is not saved; the last one stays.
  trace->LogNode("a", 0, {{"small", "1"}});
  // The 2000 bytes of x alone need 2668 Base64 characters, well over the limit, so the record
  // holding "small" is the one read back below.
  trace->LogNode("a", 0, {{"big", std::string(2000, 'x')}});
  EXPECT_TRUE(capture.Contains(1, "data len:"));
  manager_->RemoveTimelineTrace("t");
  trace.reset();
  TimelineTraceRecord record = SavedRecord("t");
  ASSERT_EQ(record.nodes.size(), 2u);
  EXPECT_EQ(record.nodes[0].extras.count("small"), 1u);
}

TEST_F(TimelineTraceTest, NamesThatCannotBeDirectoriesAreRefused) {
  InitTraces();
  const std::string names[] = {
      "", ".", "..", "a.", "../x", "a/b", "/tmp", "a\\b", std::string("a\0b", 3)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    hbtest::LogCapture capture;
    EXPECT_FALSE(manager_->CreateTimelineTrace(name, {"a"}));
    EXPECT_TRUE(capture.Contains(1, "timeline trace name refused:"));
  }
  // Must come before the accepted name below, since creating a trace makes its directory.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  EXPECT_TRUE(manager_->CreateTimelineTrace("a.b", {"a"}));
}

// Does not use the fixture, so this test sets neither a directory nor a callback.
TEST(TimelineTraceBeforeInitTest, LastNodeCompletesWithoutCallback) {
  hbtest::TempDir cwd;
  std::string old = fs::current_path();
  // With no directory set the store path is relative, so the test moves into a temporary directory
  // and must move back before that directory is destroyed.
  fs::current_path(cwd.path());
  hbtest::LogCapture capture;
  auto trace = TimelineTrace::GetInstance()->CreateTimelineTrace("early", {"a", "b"});
  ASSERT_TRUE(trace);
  trace->LogNode("a", 0, {});
  EXPECT_TRUE(fs::exists(cwd.File("early.pk")));  // the empty directory: a relative store
  trace->LogNode("b", 0, {});
  // Finished and reset: b alone is now out of order.
  capture.Clear();
  // Index 1 is out of order only if finishing put the trace back to its first node; the capture
  // was cleared so that the line can come from this call alone.
  trace->LogNode("b", 0, {});
  EXPECT_TRUE(capture.Contains(6, "node: b index:1"));
  fs::current_path(old);
}

TEST_F(TimelineTraceTest, InitReportsLeftoversAndLeavesOthersAlone) {
  // A real leftover, records cut short or with huge counts, another version,
  // and bad Base64: each is reported and removed.
  std::string truncated = std::string("\x01", 1) + Str("cut") + U32(1000) + Str("a") + Str("b");
  // Claims 0x7fffffff extras but ends after one key without a value; its single node is still
  // reported.
  std::string huge_extras = std::string("\x01", 1) + Str("ex") + U32(1) + Str("a") +
                            std::string("\x01", 1) + Str("a") + U32(1) + U32(0) + U32(0x7fffffff) +
                            Str("k");
  struct Leftover {
    std::string dir;
    std::string content;
    std::string name;
    size_t nodes;
  } leftovers[] = {
      {"cut", util::crypto::Encode64(truncated), "cut", 2},
      {"ex", util::crypto::Encode64(huge_extras), "ex", 1},
      {"v2", util::crypto::Encode64(std::string("\x02", 1) + Str("v2")), "", 0},
      {"bad", "!!not base64!!", "", 0},
  };
  for (const Leftover& l : leftovers) WriteRecord(StorePath(l.dir), l.content);
  // Left alone: a link to a directory holding a store, a regular file, a
  // directory whose name is refused, and a store another process holds.
  hbtest::TempDir outside;
  // Laid out like a real leftover, link/link, so that being a symlink is what sets it apart. The
  // store behind it must survive as well.
  WriteRecord(outside.path() + "/link/link", util::crypto::Encode64(truncated));
  fs::create_directory_symlink(outside.path() + "/link", dir_.path() + "/link");
  hbtest::WriteFile(dir_.path() + "/plain", "x");
  WriteRecord(dir_.path() + "/odd./odd.", util::crypto::Encode64(truncated));
  WriteRecord(dir_.path() + "/odd./odd", util::crypto::Encode64(truncated));
  // On Linux a backslash is an ordinary file name character, so this is one directory named b\s.
  WriteRecord(dir_.path() + "/b\\s/b\\s", util::crypto::Encode64(truncated));
  WriteRecord(StorePath("held"), util::crypto::Encode64(truncated));
  fs::create_directory(dir_.path() + "/empty");  // no store: removed, not reported

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    // An flock belongs to the open file description. Opening after the fork makes the lock the
    // child's own, so Init in the parent meets it as another process's lock.
    int fd = open((StorePath("held") + ".pk").c_str(), O_RDONLY);
    flock(fd, LOCK_EX);
    (void)!write(ready[1], "r", 1);
    pause();
    _exit(0);
  }
  char byte;
  // Blocks until the child has tried for the lock and written its byte, so Init does not run ahead
  // of it. The child is killed only after Init, which keeps its descriptor open throughout.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);

  InitTraces();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);

  // One report per entry of the table; the link, the plain file, the refused names, the held store
  // and the empty directory add none.
  ASSERT_EQ(reports_.size(), 4u);
  for (const Leftover& l : leftovers) {
    SCOPED_TRACE(l.dir);
    bool seen = false;
    for (const Report& r : reports_) {
      // Matches by name and node count, so the order of reports does not matter. "v2" and "bad"
      // both give an empty name and no nodes.
      if (r.trace_name != l.name || r.nodes.size() != l.nodes) continue;
      seen = true;
      EXPECT_EQ(r.summary.err, 0);
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(fs::exists(dir_.path() + "/" + l.dir));
  }
  EXPECT_FALSE(fs::exists(dir_.path() + "/empty"));
  EXPECT_TRUE(fs::is_symlink(dir_.path() + "/link"));
  EXPECT_TRUE(fs::exists(outside.path() + "/link/link.pk"));
  EXPECT_TRUE(fs::exists(dir_.path() + "/plain"));
  EXPECT_TRUE(fs::exists(dir_.path() + "/odd./odd..pk"));
  EXPECT_TRUE(fs::exists(dir_.path() + "/odd./odd.pk"));
  EXPECT_TRUE(fs::exists(dir_.path() + "/b\\s/b\\s.pk"));
  EXPECT_TRUE(fs::exists(StorePath("held") + ".pk"));
}

// The child half of the crash test: runs only when the parent starts it.
TEST(TimelineTraceCrashChild, LogsTwoNodesThenWaits) {
  const char* dir = getenv("HB_TRACE_CHILD_DIR");
  const char* fd_text = getenv("HB_TRACE_CHILD_FD");
  if (dir == nullptr || fd_text == nullptr) GTEST_SKIP() << "started by the crash test only";
  auto* manager = TimelineTrace::GetInstance();
  // No callback is needed: this process only leaves a record behind for the parent to find.
  manager->Init(dir, nullptr);
  auto trace = manager->CreateTimelineTrace("call", {"a", "b", "c"});
  trace->LogNode("a", 0, {{"host", "h"}});
  trace->LogNode("b", 0, {});
  // The descriptor number is still valid here because the pipe is inherited across the spawn. The
  // byte goes out after both LogNode calls, so the parent cannot kill this process before they
  // return.
  int fd = atoi(fd_text);
  (void)!write(fd, "r", 1);
  while (true) pause();
}

TEST_F(TimelineTraceTest, TraceCutShortByAKilledProcessIsReportedByTheNext) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::string exe = fs::read_symlink("/proc/self/exe");
  std::vector<std::string> env_text = {"HB_TRACE_CHILD_DIR=" + dir_.path(),
                                       "HB_TRACE_CHILD_FD=" + std::to_string(ready[1])};
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  // These pointers refer into env_text, which must stay unchanged until the spawn. The inherited
  // entries come first and the list must end with a null pointer.
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string filter = "--gtest_filter=TimelineTraceCrashChild.*";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  pid_t child;
  ASSERT_EQ(posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);
  // With the parent's write end closed, a child that exits early makes the read return 0 and fail
  // the assertion instead of blocking forever.
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  // SIGKILL cannot be caught, so no cleanup runs in the child and whatever is found later was
  // saved while it was logging.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(fs::exists(StorePath("call") + ".pk"));

  InitTraces();
  ASSERT_EQ(reports_.size(), 1u);
  const Report& r = reports_[0];
  EXPECT_EQ(r.trace_name, "call");
  EXPECT_EQ(r.summary.err, 0);
  ASSERT_EQ(r.nodes.size(), 3u);
  EXPECT_TRUE(r.nodes[0].done);
  EXPECT_EQ(r.nodes[0].status, 1);
  EXPECT_EQ(r.nodes[0].extras.at("host"), "h");
  EXPECT_TRUE(r.nodes[1].done);
  EXPECT_EQ(r.nodes[1].status, 1);
  // Both nodes were read back from the saved record, which carries neither time nor err, unlike a
  // live report, where time is above 0.
  for (const Node& n : {r.nodes[0], r.nodes[1]}) {
    EXPECT_EQ(n.time, 0u);
    EXPECT_EQ(n.err, 0);
  }
  EXPECT_FALSE(r.nodes[2].done);
  EXPECT_FALSE(fs::exists(dir_.path() + "/call"));
}

}  // namespace
}  // namespace base::trace
