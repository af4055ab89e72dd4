// The downloader's files when others share the directory: a target name
// taken while the body is on its way, two downloaders of one URL at once,
// and a symbolic link planted at the temporary name.

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "core/net/http_connection_pool.h"
#include "core/net/http_downloader.h"
#include "core/threading/looper_thread.h"
#include "tests/core/net/download_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace base::net {
namespace {

using base::threading::LooperThread;
using namespace downloadtest;

const std::string kBody = PatternBody((2 << 20) + 333);

class HttpDownloaderFilesTest : public testing::Test {
 protected:
  void SetUp() override { LooperThread::InitializeLoopers("download"); }
  void TearDown() override {
    HttpConnectionPool::SharedInstance()->ReleaseAll();
    LooperThread::UnInitializeLoopers();
  }

  std::string Url(const hbtest::LoopbackServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/f.bin";
  }
  std::unique_ptr<HttpDownloader> Start(const std::string& url, const std::string& target,
                                        RecordingDownloadDelegate* delegate) {
    auto request = std::make_unique<HttpDownloader::Request>();
    request->url = url;
    request->target_path = target;
    request->md5 = Md5Of(kBody);
    auto downloader = CreateHttpDownloader(std::move(request), LooperThread::IOLooper(), delegate);
    downloader->Start();
    return downloader;
  }
  std::string Dir() const { return dir_.path() + "/"; }

  hbtest::TempDir dir_{"download"};
};

Serving HeldAfterTheFirstBlock(std::function<bool()> written) {
  Serving serving{kBody};
  serving.end = End::kHoldAfterBlock;
  serving.block_written = std::move(written);
  return serving;
}

TEST_F(HttpDownloaderFilesTest, ATargetCreatedDuringTheBodyLandsTheFileAtTheNextName) {
  RecordingDownloadDelegate delegate;
  hbtest::LoopbackServer server(
      ServeBody(HeldAfterTheFirstBlock([&] { return delegate.progress.size() > 0; })));
  auto downloader = Start(Url(server), Dir() + "a.zip", &delegate);
  ASSERT_TRUE(delegate.progress.WaitForCount(1));
  hbtest::WriteFile(Dir() + "a.zip", "someone else's");
  server.Release();

  ASSERT_TRUE(delegate.completions.WaitForCount(1));
  const auto done = delegate.completions.values()[0];
  EXPECT_EQ(done.code, HttpDownloader::kDownloaded);
  EXPECT_EQ(done.path, Dir() + "a(1).zip");
  EXPECT_EQ(hbtest::ReadFile(Dir() + "a.zip"), "someone else's");
  EXPECT_TRUE(hbtest::ReadFile(Dir() + "a(1).zip") == kBody);
}

TEST_F(HttpDownloaderFilesTest, TwoDownloadersOfOneUrlUseTwoTemporaryFiles) {
  RecordingDownloadDelegate one, two;
  // Each connection holds its rest until both files have their first block.
  auto both_written = [&] { return one.progress.size() > 0 && two.progress.size() > 0; };
  hbtest::LoopbackServer server(ServeBody(HeldAfterTheFirstBlock(both_written)));
  auto first = Start(Url(server), Dir() + "one.bin", &one);
  auto second = Start(Url(server), Dir() + "two.bin", &two);
  ASSERT_TRUE(one.progress.WaitForCount(1));
  ASSERT_TRUE(two.progress.WaitForCount(1));

  const std::string stem = Md5Of(Url(server));
  std::map<std::string, std::string> during = ListDir(dir_.path());
  EXPECT_EQ(during.size(), 2u);
  EXPECT_EQ(during.count(stem + ".tmp"), 1u);
  EXPECT_EQ(during.count(stem + "(1).tmp"), 1u);
  server.Release();

  ASSERT_TRUE(one.completions.WaitForCount(1));
  ASSERT_TRUE(two.completions.WaitForCount(1));
  EXPECT_EQ(one.completions.values()[0].code, HttpDownloader::kDownloaded);
  EXPECT_EQ(two.completions.values()[0].code, HttpDownloader::kDownloaded);
  std::map<std::string, std::string> after = ListDir(dir_.path());
  EXPECT_EQ(after.size(), 2u);
  EXPECT_TRUE(after["one.bin"] == kBody);
  EXPECT_TRUE(after["two.bin"] == kBody);
  EXPECT_EQ(server.accepted(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(server.Received(i).find("\r\nRange:"), std::string::npos);  // both from 0
  }
}

TEST_F(HttpDownloaderFilesTest, ALinkPlantedAtTheTemporaryNameIsNotFollowed) {
  hbtest::LoopbackServer server(ServeBody(Serving{kBody}));
  const std::string tmp = Dir() + Md5Of(Url(server)) + ".tmp";
  const std::string victim = Dir() + "victim";
  hbtest::WriteFile(victim, "keep");
  ASSERT_EQ(symlink(victim.c_str(), tmp.c_str()), 0);

  hbtest::LogCapture log;
  RecordingDownloadDelegate delegate;
  auto downloader = Start(Url(server), Dir() + "a.zip", &delegate);
  ASSERT_TRUE(delegate.completions.WaitForCount(1));
  EXPECT_EQ(delegate.completions.values()[0].code, HttpDownloader::kDownloaded);
  EXPECT_EQ(log.Count(3, "open tmp[" + tmp + "] error:"), 1);
  EXPECT_EQ(server.Received(0).find("\r\nRange:"), std::string::npos);  // nothing read through it

  std::map<std::string, std::string> after = ListDir(dir_.path());
  EXPECT_EQ(after.size(), 3u);
  EXPECT_EQ(after["victim"], "keep");
  EXPECT_EQ(after[Md5Of(Url(server)) + ".tmp"], "-> " + victim);
  EXPECT_TRUE(after["a.zip"] == kBody);
}

}  // namespace
}  // namespace base::net
