// The downloader against scripted loopback servers, one table: the existing
// target checked first, resumption and what each answer does to the
// temporary file, the checks after the download, the final names, and
// Cancel in the middle of a transfer (from the test's thread, while the
// looper works).
//
// test-label: threading

#include "core/net/http_downloader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/utils/file_util.h"
#include "core/net/download_tmp_file.h"
#include "core/net/http_connection_pool.h"
#include "core/net/http_downloader_internal.h"
#include "core/threading/looper_thread.h"
#include "tests/core/net/download_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace base::net {
namespace {

using base::threading::LooperThread;
using namespace downloadtest;

const std::string kBody = PatternBody((2 << 20) + 777);
const std::string kBodyMd5 = Md5Of(kBody);

// Placeholders in a case's names and contents.
const std::string kTmp = "{tmp}";            // the temporary file: stem + ".tmp"
const std::string kStem = "{stem}";          // the MD5 of the URL
const std::string kAnyPrefix = "{prefix}";   // content: a prefix of kBody, maybe empty
const std::string kBlockPrefix = "{block}";  // content: a prefix of at least 1 MiB

enum class Server { kScripted, kClosedPort, kNone };

struct Context {
  std::string dir;  // with its separator
  std::string url;
  std::string stem;
  RecordingDownloadDelegate* delegate = nullptr;
  std::string Path(const std::string& name) const { return dir + Expand(name); }
  std::string Expand(std::string name) const {
    if (name == kTmp) return stem + ".tmp";
    size_t at = name.find(kStem);
    if (at != std::string::npos) name.replace(at, kStem.size(), stem);
    return name;
  }
};

struct DownloadCase {
  const char* what;
  Server server = Server::kScripted;
  std::function<hbtest::ServerScript(Context&, size_t connection)> script{};
  // Files in the directory before the first run (kTmp and kStem expand).
  std::map<std::string, std::string> before{};
  std::function<void(Context&, HttpDownloader::Request&)> configure{};
  // Runs the test's part while the (last) download runs; may Cancel.
  std::function<void(Context&, HttpDownloader&)> during{};
  // One code per run, each run a new downloader; empty: no OnComplete.
  std::vector<int> codes{};
  std::string final_name{};  // the last run's reported path, in the directory
  // The directory afterwards, exactly.
  std::map<std::string, std::string> after{};
  size_t requests = 0;
  std::string target = "a.zip";
  bool bare_target = false;   // target_path without a directory
  const char* url = nullptr;  // instead of the server's
};

// Test names show the row, not its bytes.
void PrintTo(const DownloadCase& row, std::ostream* out) { *out << row.what; }

Serving Whole() { return Serving{kBody}; }
Serving Ending(End end, Context& c) {
  Serving serving{kBody};
  serving.end = end;
  serving.block_written = [d = c.delegate] { return d->progress.size() > 0; };
  return serving;
}

std::vector<DownloadCase> Cases() {
  std::vector<DownloadCase> cases;
  auto add = [&](DownloadCase c) { cases.push_back(std::move(c)); };
  auto serve = [](std::function<Serving(Context&, size_t)> make) {
    return [make](Context& c, size_t i) { return ServeBody(make(c, i)); };
  };
  auto whole = serve([](Context&, size_t) { return Whole(); });
  auto with_md5 = [](const std::string& md5) {
    return [md5](Context&, HttpDownloader::Request& r) { r.md5 = md5; };
  };

  add({.what = "ExistingTargetMatchingMd5IsKept",
       .script = whole,
       .before = {{"a.zip", kBody}},
       .configure = with_md5(kBodyMd5),
       .codes = {HttpDownloader::kTargetKept},
       .final_name = "a.zip",
       .after = {{"a.zip", kBody}},
       .requests = 0});
  add({.what = "ExistingTargetFailingTheSizeIsFetchedAgain",
       .script = whole,
       .before = {{"a.zip", "old"}},
       .configure = [](Context&, HttpDownloader::Request& r) { r.target_size = kBody.size(); },
       .codes = {HttpDownloader::kDownloaded},
       .final_name = "a.zip",
       .after = {{"a.zip", kBody}},
       .requests = 1});
  add({.what = "CutAfterTheFirstBlockThenResumedBy206",
       .script = serve(
           [](Context& c, size_t i) { return i == 0 ? Ending(End::kCutAfterBlock, c) : Whole(); }),
       .configure = with_md5(kBodyMd5),
       .codes = {HttpDownloader::kHttpFailed, HttpDownloader::kDownloaded},
       .final_name = "a.zip",
       .after = {{"a.zip", kBody}},
       .requests = 2});
  add({.what = "WholeFileAnsweredToARangeIsWrittenFromTheStart",
       .script = serve([](Context&, size_t) {
         Serving s = Whole();
         s.ranges = false;  // a 200, though it says it takes ranges
         return s;
       }),
       .before = {{kTmp, "stale bytes that are not the file"}},
       .configure = with_md5(kBodyMd5),
       .codes = {HttpDownloader::kDownloaded},
       .final_name = "a.zip",
       .after = {{"a.zip", kBody}},
       .requests = 1});
  add({.what = "RangeAnsweredFromTheWrongStartRemovesTheTmp",
       .script = serve([](Context&, size_t) {
         Serving s = Whole();
         s.range_start = 0;
         return s;
       }),
       .before = {{kTmp, kBody.substr(0, 1000)}},
       .codes = {HttpDownloader::kHttpFailed},
       .after = {},
       .requests = 1});
  add({.what = "NotFoundRemovesTheTmp",
       .script = [](Context&, size_t) { return Answer("404 Not Found", "gone"); },
       .before = {{kTmp, kBody.substr(0, 1000)}},
       .codes = {HttpDownloader::kHttpFailed},
       .after = {},
       .requests = 1});
  add({.what = "RefusedPortKeepsTheTmp",
       .server = Server::kClosedPort,
       .before = {{kTmp, kBody.substr(0, 1000)}},
       .codes = {HttpDownloader::kHttpFailed},
       .after = {{kTmp, kBody.substr(0, 1000)}}});
  add({.what = "StallMidBodyTimesOutAndKeepsTheTmp",
       .script = serve([](Context& c, size_t) { return Ending(End::kStallAfterBlock, c); }),
       .configure =
           [](Context&, HttpDownloader::Request&) {
             internal::DownloaderSettings settings;
             settings.response_timeout_ms = 1500;
             ASSERT_TRUE(internal::SetDownloaderSettings(settings));
           },
       .codes = {HttpDownloader::kHttpFailed},
       .after = {{kTmp, kAnyPrefix}},
       .requests = 1});
  add({.what = "GrowingPastTargetSizeRemovesTheTmp",
       .script = whole,
       .configure = [](Context&, HttpDownloader::Request& r) { r.target_size = 1000; },
       .codes = {HttpDownloader::kTooLarge},
       .after = {},
       .requests = 1});
  add({.what = "EmptyBodyIsAWriterFailure",
       .script = [](Context&, size_t) { return Answer("200 OK", ""); },
       .codes = {HttpDownloader::kWriteFailed},
       .after = {{kTmp, ""}},
       .requests = 1});
  add({.what = "UpperCaseMd5FailsAndIsDeliveredUnverified",
       .script = whole,
       .configure =
           [](Context&, HttpDownloader::Request& r) {
             r.md5 = kBodyMd5;
             std::transform(r.md5.begin(), r.md5.end(), r.md5.begin(), ::toupper);
           },
       .codes = {HttpDownloader::kCheckFailed},
       .final_name = kStem + ".unverified",
       .after = {{kStem + ".unverified", kBody}},
       .requests = 1});
  add({.what = "VerifyCallbackRefusingTakesTheNextUnverifiedName",
       .script = whole,
       .before = {{kStem + ".unverified", "an earlier one"}},
       .configure =
           [](Context&, HttpDownloader::Request& r) {
             r.verify_callback = [](const std::string&, bool) { return false; };
           },
       .codes = {HttpDownloader::kCheckFailed},
       .final_name = kStem + "(1).unverified",
       .after = {{kStem + ".unverified", "an earlier one"}, {kStem + "(1).unverified", kBody}},
       .requests = 1});
  add({.what = "FailedMd5WithOverwriteLeavesAGoodTargetAlone",
       .script = whole,
       .before = {{"a.zip", "good"}},
       .configure =
           [](Context&, HttpDownloader::Request& r) {
             r.overwrite = true;
             r.md5 = Md5Of("good");
           },
       .codes = {HttpDownloader::kCheckFailed},
       .final_name = kStem + ".unverified",
       .after = {{"a.zip", "good"}, {kStem + ".unverified", kBody}},
       .requests = 1});
  add({.what = "OverwriteReplacesTheTargetWithoutCheckingIt",
       .script = whole,
       .before = {{"a.zip", kBody}},  // would pass, yet is not looked at
       .configure =
           [](Context&, HttpDownloader::Request& r) {
             r.overwrite = true;
             r.md5 = kBodyMd5;
           },
       .codes = {HttpDownloader::kDownloaded},
       .final_name = "a.zip",
       .after = {{"a.zip", kBody}},
       .requests = 1});

  // Names taken while the file is checked: the move takes the next free one.
  auto taken_during_check = [](std::vector<std::string> names) {
    return [names](Context& c, HttpDownloader::Request& r) {
      r.verify_callback = [names, dir = c.dir](const std::string&, bool before) {
        for (const std::string& name : names) hbtest::WriteFile(dir + name, "theirs");
        return !before;
      };
    };
  };
  add({.what = "NumberedNameKeepsTheExtension",
       .script = whole,
       .configure = taken_during_check({"a.zip", "a(1).zip"}),
       .codes = {HttpDownloader::kDownloaded},
       .final_name = "a(2).zip",
       .after = {{"a.zip", "theirs"}, {"a(1).zip", "theirs"}, {"a(2).zip", kBody}},
       .requests = 1});
  add({.what = "NumberedNameWithoutExtension",
       .script = whole,
       .configure = taken_during_check({"name"}),
       .codes = {HttpDownloader::kDownloaded},
       .final_name = "name(1)",
       .after = {{"name", "theirs"}, {"name(1)", kBody}},
       .requests = 1,
       .target = "name"});
  add({.what = "BareNameIsInTheWorkingDirectory",
       .script = whole,
       .configure = taken_during_check({"a.zip"}),
       .codes = {HttpDownloader::kDownloaded},
       .final_name = "a(1).zip",
       .after = {{"a.zip", "theirs"}, {"a(1).zip", kBody}},
       .requests = 1,
       .bare_target = true});
  add({.what = "UnusableUrlKeepsTheTmp",
       .server = Server::kNone,
       .codes = {HttpDownloader::kBadUrl},
       .after = {{kTmp, ""}},
       .url = "ftp://127.0.0.1/a.zip"});
  add({.what = "CancelMidTransferReportsNothingAndKeepsTheTmp",
       .script = serve([](Context& c, size_t) { return Ending(End::kHoldAfterBlock, c); }),
       .during =
           [](Context& c, HttpDownloader& downloader) {
             ASSERT_TRUE(c.delegate->progress.WaitForCount(1));
             downloader.Cancel();
             ASSERT_TRUE(FlushLooper(LooperThread::IOLooper()));
             // The lock went with the cancel: the first name is free again.
             DownloadTmpFile again = OpenDownloadTmpFile(c.dir, c.stem);
             EXPECT_EQ(again.path, c.Path(kTmp));
             util::file::CloseFile(again.fd);
             ReleaseDownloadTmpLock(again);
           },
       .codes = {},
       .after = {{kTmp, kBlockPrefix}},
       .requests = 1});
  return cases;
}

// Restores the working directory.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

class HttpDownloaderTest : public testing::TestWithParam<DownloadCase> {
 protected:
  void SetUp() override { LooperThread::InitializeLoopers("download"); }
  void TearDown() override {
    internal::ResetDownloaderSettings();
    HttpConnectionPool::SharedInstance()->ReleaseAll();
    LooperThread::UnInitializeLoopers();
  }
};

void ExpectContent(const std::string& name, const std::string& actual, const std::string& want) {
  SCOPED_TRACE(name);
  if (want == kAnyPrefix || want == kBlockPrefix) {
    EXPECT_EQ(kBody.compare(0, actual.size(), actual), 0) << "not a prefix of the body";
    if (want == kBlockPrefix) {
      EXPECT_GE(actual.size(), 1u << 20);
    }
    return;
  }
  // Sizes and digests, not megabytes of bytes, when they differ.
  EXPECT_EQ(actual.size(), want.size());
  EXPECT_EQ(Md5Of(actual), Md5Of(want));
}

TEST_P(HttpDownloaderTest, Case) {
  const DownloadCase& test = GetParam();
  hbtest::LogCapture log;
  hbtest::TempDir temp("download");
  RecordingDownloadDelegate delegate;
  Context c{temp.path() + "/", "", "", &delegate};

  std::unique_ptr<hbtest::LoopbackServer> server;
  if (test.server == Server::kScripted) {
    server = std::make_unique<hbtest::LoopbackServer>([&](size_t i) { return test.script(c, i); });
    c.url = "http://user:secret@127.0.0.1:" + std::to_string(server->port()) +
            "/files/a.zip?token=secret";
  } else {
    c.url = "http://127.0.0.1:" + std::to_string(hbtest::LoopbackServer::ClosedPort()) + "/a.zip";
  }
  if (test.url) c.url = test.url;
  c.stem = Md5Of(c.url);
  for (const auto& [name, content] : test.before) {
    hbtest::WriteFile(c.Path(name), content);
    chmod(c.Path(name).c_str(), 0600);
  }
  std::unique_ptr<WorkingDirectory> cwd;
  if (test.bare_target) cwd = std::make_unique<WorkingDirectory>(c.dir);

  const size_t runs = std::max<size_t>(test.codes.size(), 1);
  for (size_t run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    struct stat tmp_before;
    const bool resumes = stat(c.Path(kTmp).c_str(), &tmp_before) == 0 && tmp_before.st_size > 0;
    const size_t accepted_before = server ? server->accepted() : 0;

    auto request = std::make_unique<HttpDownloader::Request>();
    request->url = c.url;
    request->target_path = test.bare_target ? test.target : c.dir + test.target;
    if (test.configure) test.configure(c, *request);
    auto downloader = CreateHttpDownloader(std::move(request), LooperThread::IOLooper(), &delegate);
    downloader->Start();
    if (test.during) test.during(c, *downloader);
    if (run < test.codes.size()) {
      ASSERT_TRUE(delegate.completions.WaitForCount(run + 1));
      EXPECT_EQ(delegate.completions.values()[run].code, test.codes[run]);
    }
    downloader.reset();
    ASSERT_TRUE(FlushLooper(LooperThread::IOLooper()));

    // Every request asks for the body as stored, and for the rest of a
    // temporary file that holds something.
    if (server && server->accepted() > accepted_before) {
      const std::string sent = server->Received(server->accepted() - 1);
      EXPECT_NE(sent.find("\r\nAccept-Encoding: identity\r\n"), std::string::npos) << sent;
      const std::string range = "\r\nRange: bytes=" + std::to_string(tmp_before.st_size) + "-\r\n";
      if (resumes) {
        EXPECT_NE(sent.find(range), std::string::npos) << sent;
      } else {
        EXPECT_EQ(sent.find("\r\nRange:"), std::string::npos) << sent;
      }
    }
  }
  cwd.reset();

  EXPECT_EQ(delegate.completions.size(), test.codes.size());
  EXPECT_EQ(delegate.starts.load(), static_cast<int>(runs));
  if (!test.codes.empty()) {
    const std::string reported = delegate.completions.values().back().path;
    const std::string want = test.final_name.empty() ? ""
                             : test.bare_target      ? c.Expand(test.final_name)
                                                     : c.Path(test.final_name);
    EXPECT_EQ(reported, want);
  }
  if (server) {
    EXPECT_EQ(server->accepted(), test.requests);
  }
  for (const base::log::LogInfo& entry : log.Entries()) {
    EXPECT_EQ(entry.message.find("secret"), std::string::npos) << entry.message;  // the query
  }

  std::map<std::string, std::string> want;
  for (const auto& [name, content] : test.after) want[c.Expand(name)] = content;
  std::map<std::string, std::string> actual = ListDir(temp.path());
  std::vector<std::string> want_names, actual_names;
  for (const auto& entry : want) want_names.push_back(entry.first);
  for (const auto& entry : actual) actual_names.push_back(entry.first);
  EXPECT_EQ(actual_names, want_names);
  for (const auto& [name, content] : want) {
    if (actual.count(name)) ExpectContent(name, actual[name], content);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HttpDownloaderTest, testing::ValuesIn(Cases()),
                         hbtest::NameFromWhat());

}  // namespace
}  // namespace base::net
