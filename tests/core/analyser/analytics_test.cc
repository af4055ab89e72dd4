// test-label: threading
#include "core/analyser/analytics.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <regex>
#include <vector>

#include "common/utils/crypto_util.h"
#include "core/threading/looper_thread.h"
#include "tests/support/log_capture.h"

namespace base::analytics {
namespace {

using base::threading::LooperThread;

struct Delivered {
  std::string name;
  Properties properties;
  Properties common;
  int64_t kind = -1;
  bool on_file_looper = false;
};

class RecordingSink : public Analyser {
 public:
  void OnInitialize() override { ++initialized; }
  void SetUserId(const std::string& id) override { user_id = id; }
  void SetSessionId(const std::string&) override {}
  void SetVipLevel(const std::string&) override {}
  void SetAppId(const std::string&) override {}
  void LogEvent(const std::string& name, Properties& properties) override {
    events.push_back({name, properties, {}, -1, OnFileLooper()});
  }
  void LogQualityEvent(int64_t kind, const std::string& name, Properties& properties,
                       Properties& common) override {
    events.push_back({name, properties, common, kind, OnFileLooper()});
  }
  static bool OnFileLooper() { return LooperThread::IsCurrentLooper(LooperThread::FileLooper()); }

  // Touched on the file looper only; the test reads after a barrier.
  int initialized = 0;
  std::string user_id;
  std::vector<Delivered> events;
};

class AnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LooperThread::InitializeLoopers("at");
    sink_ = std::make_shared<RecordingSink>();
  }
  void TearDown() override {
    Uninitialize();
    Barrier();
    LooperThread::UnInitializeLoopers();
  }
  // Returns once the file looper has run everything queued before.
  static void Barrier() {
    std::promise<void> done;
    LooperThread::FileLooper()->PostRunnable([&] { done.set_value(); }, 0);
    done.get_future().wait();
  }
  const Delivered& Last() { return sink_->events.back(); }

  std::shared_ptr<RecordingSink> sink_;
};

bool IsHex32(const std::string& text) { return std::regex_match(text, std::regex("[0-9a-f]{32}")); }

TEST_F(AnalyticsTest, EventGetsReportIdAndTimestampOnTheFileLooper) {
  Initialize(sink_);
  LogEvent("x");
  Barrier();
  ASSERT_EQ(sink_->initialized, 1);
  ASSERT_EQ(sink_->events.size(), 1u);
  const Delivered& e = Last();
  EXPECT_TRUE(e.on_file_looper);
  EXPECT_EQ(e.name, "x");
  ASSERT_EQ(e.properties.size(), 2u);
  EXPECT_TRUE(IsHex32(e.properties.at("unique_report_id")));
  EXPECT_TRUE(std::regex_match(e.properties.at("log_timestamp"), std::regex("[0-9]+")));
}

TEST_F(AnalyticsTest, DefaultParametersAndTimestampReplaceEventProperties) {
  Initialize(sink_);
  SetDefaultParam("k", "d");
  LogEventWith2Properties("x", "k", "e", "log_timestamp", "caller");
  Barrier();
  EXPECT_EQ(Last().properties.at("k"), "d");
  EXPECT_NE(Last().properties.at("log_timestamp"), "caller");
}

TEST_F(AnalyticsTest, PseudonymisationOnlyForExactlyOne) {
  Initialize(sink_);
  SetDefaultParam("encrypted", "1");
  LogEventWithProperties("x", {{"openid", "abc"}, {"idfa", ""}, {"client_ip", "10.1.2.3"}});
  Barrier();
  EXPECT_EQ(Last().properties.at("openid"), util::crypto::Md5("abc", 3));
  EXPECT_EQ(Last().properties.at("openid"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Last().properties.at("idfa"), "");
  EXPECT_EQ(Last().properties.at("client_ip"), "10.1.2.0");
  EXPECT_EQ(Last().properties.at("encrypted"), "1");

  SetDefaultParam("encrypted", "true");
  LogEventWithProperties("x", {{"openid", "abc"}, {"client_ip", "10.1.2.3"}});
  Barrier();
  EXPECT_EQ(Last().properties.at("openid"), "abc");
  EXPECT_EQ(Last().properties.at("client_ip"), "10.1.2.3");
}

TEST_F(AnalyticsTest, InterceptorDropsBeforeTheLogLine) {
  hbtest::LogCapture capture;
  Initialize(sink_);
  SetSampleCheckInterceptor([](const std::string& name, const Properties&) { return name == "x"; });
  LogEvent("x");
  LogEvent("y");
  Barrier();
  ASSERT_EQ(sink_->events.size(), 1u);
  EXPECT_EQ(Last().name, "y");
  EXPECT_FALSE(capture.Contains(6, "LogEvent event_name [x]"));
  EXPECT_TRUE(capture.Contains(6, "LogEvent event_name [y]"));
}

TEST_F(AnalyticsTest, QualityEventKeepsPropertiesAndEnrichesCommonFields) {
  hbtest::LogCapture capture;
  Initialize(sink_);
  SetDefaultParam("encrypted", "1");
  SetDefaultParam("openid", "abc");
  LogQualityEventWithProperties("q", 7, {{"openid", "own"}});
  Barrier();
  const Delivered& e = Last();
  EXPECT_EQ(e.kind, 7);
  EXPECT_EQ(e.properties, (Properties{{"openid", "own"}}));
  EXPECT_EQ(e.common.at("openid"), util::crypto::Md5("abc", 3));
  EXPECT_TRUE(IsHex32(e.common.at("unique_report_id")));
  EXPECT_TRUE(capture.Contains(6, "[ZRM REPORT] [q]"));
}

TEST_F(AnalyticsTest, ExperimentListAndImpressions) {
  Initialize(sink_);
  ActiveABTest("e1", "3");
  Barrier();
  ASSERT_EQ(sink_->events.size(), 1u);
  EXPECT_EQ(Last().name, "vnt_expimpression");
  EXPECT_EQ(Last().properties.at("expriment_id_list"), "_e1_");
  EXPECT_EQ(Last().properties.at("A137"), "0");
  EXPECT_EQ(Last().properties.at("A148"), "e1");
  EXPECT_EQ(Last().properties.at("A149"), "3");
  ActiveABTest("e2", "4");
  ActiveABTest("e1", "3");
  Barrier();
  ASSERT_EQ(sink_->events.size(), 3u);
  EXPECT_EQ(sink_->events[1].properties.at("expriment_id_list"), "_e1_e2_");
  EXPECT_EQ(sink_->events[2].properties.at("expriment_id_list"), "_e1_e2_");

  hbtest::LogCapture capture;
  ActiveABTest("", "1");
  EXPECT_TRUE(capture.Contains(3, "empty experiment id or version. id[], version[1]"));
}

TEST_F(AnalyticsTest, InstallationOnceAndNothingBeforeIt) {
  hbtest::LogCapture capture;
  LogEvent("early");
  UpdateExprimentId("e0");  // no sink: nothing happens
  Initialize(nullptr);
  EXPECT_TRUE(capture.Contains(1, "analyser is nullptr"));
  Initialize(sink_);
  Initialize(std::make_shared<RecordingSink>());
  Barrier();
  EXPECT_EQ(sink_->initialized, 1);
  bool refused = false;
  for (const auto& entry : capture.Entries()) {
    if (entry.message != "s_analyser is not nullptr") continue;
    refused = true;
    EXPECT_EQ(entry.level, 1);
    EXPECT_EQ(entry.function, "base::analytics::Initialize");
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(sink_->events.empty());
  LogEvent("later");
  Barrier();
  ASSERT_EQ(sink_->events.size(), 1u);
  EXPECT_EQ(Last().properties.count("expriment_id_list"), 0u);
}

TEST_F(AnalyticsTest, IdentifiersAreMaskedInTheLog) {
  hbtest::LogCapture capture;
  Initialize(sink_);
  SetUserId("1234567890");
  SetSessionId("sessionsecret42");
  SetDefaultParam("token", "abcdefghijkl");
  Barrier();
  EXPECT_EQ(sink_->user_id, "1234567890");
  EXPECT_FALSE(capture.Contains("1234567890"));
  EXPECT_FALSE(capture.Contains("sessionsecret42"));
  EXPECT_FALSE(capture.Contains("abcdefghijkl"));
  EXPECT_TRUE(capture.Contains(6, "set user id "));
  EXPECT_TRUE(capture.Contains(6, "set session id "));
  EXPECT_TRUE(capture.Contains(6, "set default param [token]:["));
}

}  // namespace
}  // namespace base::analytics
