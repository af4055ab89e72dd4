// The downloader against nginx on loopback with gzip on for the served type:
// the request asks for the body as stored, so a resumed download gets a 206
// and its bytes continue the file.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/net/http_connection_pool.h"
#include "core/net/http_downloader.h"
#include "core/threading/looper_thread.h"
#include "tests/core/net/download_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace base::net {
namespace {

using base::threading::LooperThread;
using namespace downloadtest;

class HttpDownloaderNginxTest : public testing::Test {
 protected:
  void SetUp() override { LooperThread::InitializeLoopers("nginx"); }
  void TearDown() override {
    HttpConnectionPool::SharedInstance()->ReleaseAll();
    LooperThread::UnInitializeLoopers();
  }
};

TEST_F(HttpDownloaderNginxTest, AResumedDownloadOfAGzippedTypeGetsA206AndEndsEqual) {
  hbtest::NginxServer nginx(
      {"gzip on; gzip_min_length 1; gzip_types application/octet-stream;", ""});
  const std::string body = PatternBody((3 << 20) + 1234);
  nginx.WriteFile("setup.bin", body);
  ASSERT_TRUE(nginx.Start());
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.http_port()) + "/setup.bin";

  hbtest::TempDir dir("download");
  const size_t held = (1 << 20) + 99;  // what an earlier, interrupted run left
  hbtest::WriteFile(dir.File(Md5Of(url) + ".tmp"), body.substr(0, held));

  hbtest::LogCapture log;
  RecordingDownloadDelegate delegate;
  auto request = std::make_unique<HttpDownloader::Request>();
  request->url = url;
  request->target_path = dir.File("setup.bin");
  request->md5 = Md5Of(body);
  auto downloader = CreateHttpDownloader(std::move(request), LooperThread::IOLooper(), &delegate);
  downloader->Start();
  ASSERT_TRUE(delegate.completions.WaitForCount(1));

  EXPECT_EQ(delegate.completions.values()[0].code, HttpDownloader::kDownloaded);
  EXPECT_EQ(delegate.completions.values()[0].path, dir.File("setup.bin"));
  EXPECT_TRUE(log.Contains("offset range=bytes=" + std::to_string(held) + "-"));
  EXPECT_TRUE(log.Contains("Status:206"));
  EXPECT_EQ(delegate.last_total.load(), body.size());
  const std::string written = hbtest::ReadFile(dir.File("setup.bin"));
  EXPECT_EQ(written.size(), body.size());
  EXPECT_TRUE(written == body);
}

}  // namespace
}  // namespace base::net
