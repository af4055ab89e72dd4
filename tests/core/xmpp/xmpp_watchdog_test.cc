// test-label: threading
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/xml/xml_parser.h"
#include "core/xmpp/xmpp_watchdog_impl.h"
#include "core/xmpp/xmpp_watchdog_internal.h"
#include "tests/core/threading/running_looper.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

namespace base::xmpp {
namespace {

using internal::WatchDogSettings;
using Ladder = std::vector<uint64_t>;

std::shared_ptr<Stanza> Parse(const std::string& xml) {
  return std::dynamic_pointer_cast<Stanza>(
      base::xml::ParseXmlContent(xml, 0, &Stanza::MakeXmppStanza));
}

// Installed once and never removed: the logger's thread may be reading the
// clock at any moment, so uninstalling it would race with that read.
hbtest::FakeClock& SteadyClock() {
  static auto* clock = new hbtest::FakeClock();
  return *clock;
}

// The shipped times divided by 100, a 300 ms login time-out.
WatchDogSettings ShortSettings() {
  WatchDogSettings s;
  s.authorize_timeout_ms = 300;
  s.up_ladder = {80, 130, 210, 340, 550, 750};
  s.down_ladder = {750, 550, 250, 130, 70, 30, 0};
  return s;
}

// Records what the watchdog asks of its channel. Called on the looper.
class RecordingHandler : public XmppWatchDog::Handler {
 public:
  struct Send {
    std::string xml;
    uint64_t interval;
  };

  void OnHeartbeatBroken() override {
    Note([&] { ++broken_; });
  }
  void OnAuthorizeTimeout() override {
    Note([&] { ++timeouts_; });
  }
  bool SendStanza(std::shared_ptr<Stanza> stanza) override {
    uint64_t interval = dog ? dog->interval_ms() : 0;
    Note([&] { sends_.push_back({stanza->ToXml(), interval}); });
    if (on_send) on_send(*stanza);
    return accept_sends;
  }

  // Waits until `done` holds; it runs under the lock and reads the fields.
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, hbtest::kLongWait, done);
  }
  bool WaitForSends(size_t n) {
    return WaitFor([&] { return sends_.size() >= n; });
  }
  bool WaitForBroken() {
    return WaitFor([&] { return broken_ > 0; });
  }
  bool WaitForTimeout() {
    return WaitFor([&] { return timeouts_ > 0; });
  }
  std::vector<Send> sends() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sends_;
  }
  int broken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return broken_;
  }
  int timeouts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeouts_;
  }

  XmppWatchDogImpl* dog = nullptr;
  bool accept_sends = true;
  std::function<void(const Stanza&)> on_send;

 private:
  template <typename F>
  void Note(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    f();
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Send> sends_;
  int broken_ = 0;
  int timeouts_ = 0;
};

class XmppWatchDogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(internal::SetWatchDogSettings(ShortSettings())); }
  void TearDown() override {
    runner_.RunSync([&] { dog_.reset(); });
    internal::ResetWatchDogSettings();
  }

  void Create() {
    runner_.RunSync([&] {
      dog_ = std::make_unique<XmppWatchDogImpl>(&handler_);
      handler_.dog = dog_.get();
    });
  }
  template <typename F>
  auto OnLooper(F&& f) {
    decltype(f()) result{};
    runner_.RunSync([&] { result = f(); });
    return result;
  }
  void Run(const std::function<void()>& f) { runner_.RunSync(f); }
  // Every task due within `ms` has had its turn once this returns.
  void WaitPast(int64_t ms) {
    hbtest::Gate gate;
    ASSERT_NE(runner_.looper()->PostRunnable([&] { gate.Open(); }, ms), 0u);
    ASSERT_TRUE(gate.Wait());
  }
  // Answers each ping with the given reply form, delivered by a task queued
  // behind the send.
  void AnswerPings(const std::string& form) {
    handler_.on_send = [this, form](const Stanza& ping) {
      std::string reply = "<iq type='result' id='" + ping.Id() + "'>" + form + "</iq>";
      runner_.looper()->PostRunnable([this, reply] { dog_->HandleStanza(Parse(reply)); }, 0);
    };
  }

  hbtest::RunningLooper runner_;
  RecordingHandler handler_;
  std::unique_ptr<XmppWatchDogImpl> dog_;
};

TEST(XmppWatchDogLadderTest, SingleSteps) {
  WatchDogSettings d;
  struct Case {
    bool up;
    uint64_t from, to;
  } cases[] = {
      {false, 8000, 7000},  {false, 34000, 25000}, {false, 3000, 0},   {false, 0, 0},
      {true, 75000, 75000}, {true, 0, 8000},       {true, 3000, 8000}, {true, 25000, 34000},
  };
  for (const auto& c : cases) {
    uint64_t got =
        c.up ? internal::StepUp(d.up_ladder, c.from) : internal::StepDown(d.down_ladder, c.from);
    EXPECT_EQ(got, c.to) << (c.up ? "up from " : "down from ") << c.from;
  }
}

TEST(XmppWatchDogSettingsTest, SettingsOutsideTheRulesAreRefused) {
  internal::ResetWatchDogSettings();
  auto with = [](const std::function<void(WatchDogSettings&)>& change) {
    WatchDogSettings s;
    change(s);
    return s;
  };
  const WatchDogSettings bad[] = {
      with([](auto& s) { s.authorize_timeout_ms = 0; }),
      with([](auto& s) { s.shake_gap_ms = 0; }),
      with([](auto& s) { s.up_ladder = {}; }),
      with([](auto& s) {
        s.up_ladder = {0, 10};
      }),
      with([](auto& s) {
        s.up_ladder = {10, 10};
      }),
      with([](auto& s) {
        s.up_ladder = {20, 10};
      }),
      with([](auto& s) { s.down_ladder = {10}; }),
      with([](auto& s) {
        s.down_ladder = {30, 10};
      }),
      with([](auto& s) {
        s.down_ladder = {10, 10, 0};
      }),
      with([](auto& s) {
        s.down_ladder = {10, 20, 0};
      }),
  };
  for (const auto& s : bad) EXPECT_FALSE(internal::SetWatchDogSettings(s));
  WatchDogSettings now = internal::GetWatchDogSettings();
  EXPECT_EQ(now.authorize_timeout_ms, 30000u);
  EXPECT_EQ(now.up_ladder, (Ladder{8000, 13000, 21000, 34000, 55000, 75000}));
  EXPECT_EQ(now.down_ladder, (Ladder{75000, 55000, 25000, 13000, 7000, 3000, 0}));
  EXPECT_EQ(now.shake_gap_ms, 2000u);
  EXPECT_TRUE(internal::SetWatchDogSettings(ShortSettings()));
  EXPECT_EQ(internal::GetWatchDogSettings().up_ladder.front(), 80u);
  internal::ResetWatchDogSettings();
}

TEST_F(XmppWatchDogTest, PongsClimbTheLadderAndStayAtTheTop) {
  Create();
  AnswerPings("");  // the empty result most servers send
  Run([&] { dog_->StartAliveWatch(); });
  EXPECT_EQ(OnLooper([&] { return dog_->interval_ms(); }), 80u);
  ASSERT_TRUE(handler_.WaitForSends(7));
  Run([&] { dog_->StopAliveWatch(); });
  std::vector<uint64_t> intervals;
  for (const auto& s : handler_.sends()) intervals.push_back(s.interval);
  intervals.resize(7);
  EXPECT_EQ(intervals, (Ladder{80, 130, 210, 340, 550, 750, 750}));
  EXPECT_EQ(handler_.broken(), 0);
}

TEST_F(XmppWatchDogTest, WithoutPongsTheIntervalFallsUntilTheHeartbeatBreaks) {
  Create();
  Run([&] {
    dog_->StartAliveWatch();
    dog_->StopAliveWatch();
    dog_->StartAliveWatch();  // one step up from where it stood: 130
  });
  ASSERT_TRUE(handler_.WaitForBroken());
  WaitPast(50);
  auto sends = handler_.sends();
  std::vector<uint64_t> intervals;
  for (const auto& s : sends) intervals.push_back(s.interval);
  EXPECT_EQ(intervals, (Ladder{130, 70, 30}));
  EXPECT_EQ(handler_.broken(), 1);
  EXPECT_EQ(OnLooper([&] { return dog_->interval_ms(); }), 0u);
}

TEST_F(XmppWatchDogTest, PingTextAndTheFirstIdOfTheProcess) {
  Create();
  Run([&] { dog_->StartAliveWatch(); });
  ASSERT_TRUE(handler_.WaitForSends(1));
  Run([&] { dog_->StopAliveWatch(); });
  std::string prefix = OnLooper([&] { return dog_->ping_id_prefix(); });
  ASSERT_EQ(prefix.size(), 14u);
  EXPECT_EQ(prefix.find_first_not_of("0123456789abcdef"), 8u);
  EXPECT_EQ(prefix.substr(8), "_ping:");
  EXPECT_EQ(handler_.sends()[0].xml,
            "<iq type='get' id='" + prefix + "1001'><ping xmlns='urn:xmpp:ping'/></iq>");
}

TEST_F(XmppWatchDogTest, TwoWatchdogsNeverShareAPrefixOrANumber) {
  Create();
  RecordingHandler other_handler;
  std::unique_ptr<XmppWatchDogImpl> other;
  Run([&] {
    other = std::make_unique<XmppWatchDogImpl>(&other_handler);
    dog_->StartAliveWatch();
    other->StartAliveWatch();
  });
  ASSERT_TRUE(handler_.WaitForSends(3));
  ASSERT_TRUE(other_handler.WaitForSends(3));
  std::string a, b;
  Run([&] {
    a = dog_->ping_id_prefix();
    b = other->ping_id_prefix();
    other.reset();
  });
  EXPECT_NE(a, b);
  std::vector<std::string> numbers;
  for (auto* h : {&handler_, &other_handler}) {
    for (const auto& s : h->sends()) {
      auto start = s.xml.find("_ping:") + 6;
      numbers.push_back(s.xml.substr(start, s.xml.find('\'', start) - start));
    }
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
}

TEST_F(XmppWatchDogTest, WhatCountsAsAPongAndWhatIsConsumed) {
  hbtest::LogCapture capture;
  Create();
  // Two pings, none answered; the watch stops before a third is due.
  int pings = 0;
  handler_.on_send = [&](const Stanza&) {
    if (++pings == 2) runner_.looper()->PostRunnable([&] { dog_->StopAliveWatch(); }, 0);
  };
  Run([&] { dog_->StartAliveWatch(); });
  ASSERT_TRUE(handler_.WaitForSends(2));
  WaitPast(200);
  ASSERT_EQ(handler_.sends().size(), 2u);
  std::string prefix = OnLooper([&] { return dog_->ping_id_prefix(); });
  std::string last = OnLooper([&] { return dog_->ping_id(); });
  std::string first = prefix + "1001";
  ASSERT_EQ(last, prefix + "1002");
  const uint64_t interval = OnLooper([&] { return dog_->interval_ms(); });

  struct Case {
    std::string xml;
    bool consumed;
  } unchanged[] = {
      {"<iq type='error' id='" + last + "'/>", true},
      {"<iq type='error' id='" + last + "'><ping xmlns='urn:xmpp:ping'/></iq>", true},
      {"<iq type='result' id='someone-else'/>", false},
      {"<iq type='result'/>", false},
      {"<message type='result' id='" + last + "'/>", false},
      {"<iq type='result' id='" + first + "'/>", true},  // a late pong
      {"<iq type='set' id='x'><ping xmlns='urn:xmpp:ping'/></iq>", true},
      {"<iq type='get' id='x'><ping xmlns='other'/></iq>", false},
  };
  for (const auto& c : unchanged) {
    EXPECT_EQ(OnLooper([&] { return dog_->HandleStanza(Parse(c.xml)); }), c.consumed) << c.xml;
    EXPECT_EQ(OnLooper([&] { return dog_->interval_ms(); }), interval) << c.xml;
    EXPECT_EQ(OnLooper([&] { return dog_->GetLastPongTimestamp(); }), 0u) << c.xml;
  }
  EXPECT_TRUE(capture.Contains(3, "Received pre pong[" + first + "]"));
  EXPECT_FALSE(OnLooper([&] { return dog_->HandleStanza(nullptr); }));

  // Both forms of the real pong count.
  const std::string empty_pong = "<iq type='result' id='" + last + "'/>";
  EXPECT_TRUE(OnLooper([&] { return dog_->HandleStanza(Parse(empty_pong)); }));
  EXPECT_GT(OnLooper([&] { return dog_->GetLastPongTimestamp(); }), 0u);
  EXPECT_EQ(OnLooper([&] { return dog_->interval_ms(); }),
            internal::StepUp(ShortSettings().up_ladder, interval));
  EXPECT_TRUE(capture.Contains(5, "Received pong[" + last + "], RTT is "));
  EXPECT_TRUE(OnLooper([&] {
    return dog_->HandleStanza(
        Parse("<iq type='result' id='" + last + "'><ping xmlns='urn:xmpp:ping'/></iq>"));
  }));
  const Ladder up = ShortSettings().up_ladder;
  EXPECT_EQ(OnLooper([&] { return dog_->interval_ms(); }),
            internal::StepUp(up, internal::StepUp(up, interval)));
}

TEST_F(XmppWatchDogTest, ServerPingsAreAnsweredWithTheExactReply) {
  Create();
  EXPECT_TRUE(OnLooper([&] {
    return dog_->HandleStanza(
        Parse("<iq type='get' id='s1' from='example.org'><ping xmlns='urn:xmpp:ping'/></iq>"));
  }));
  EXPECT_TRUE(OnLooper([&] {
    return dog_->HandleStanza(Parse("<iq type='get' id='s2'><ping xmlns='urn:xmpp:ping'/></iq>"));
  }));
  auto sends = handler_.sends();
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].xml, "<iq type='result' id='s1' to='example.org'/>");
  EXPECT_EQ(sends[1].xml, "<iq type='result' id='s2'/>");
}

TEST_F(XmppWatchDogTest, RefusedPingsCountAsUnansweredAndEndTheHeartbeat) {
  handler_.accept_sends = false;
  Create();
  Run([&] { dog_->StartAliveWatch(); });
  ASSERT_TRUE(handler_.WaitForBroken());
  std::vector<uint64_t> intervals;
  for (const auto& s : handler_.sends()) intervals.push_back(s.interval);
  EXPECT_EQ(intervals, (Ladder{80, 70, 30}));
  EXPECT_EQ(handler_.broken(), 1);
}

TEST_F(XmppWatchDogTest, ShakeUpKeepsItsGapOnTheSteadyClock) {
  hbtest::FakeClock& clock = SteadyClock();
  hbtest::LogCapture capture;
  Create();
  Run([&] {
    dog_->StartAliveWatch();
    dog_->StopAliveWatch();
    dog_->ShakeUp();
  });
  EXPECT_EQ(OnLooper([&] { return dog_->interval_ms(); }), 70u);
  EXPECT_TRUE(
      capture.Contains(6, "Shake heartbeat when tcp congestion\xEF\xBC\x3Fpingpong_timeout = 70"));
  clock.AdvanceMsec(1999);
  Run([&] { dog_->ShakeUp(); });
  EXPECT_EQ(OnLooper([&] { return dog_->interval_ms(); }), 70u);
  clock.AdvanceMsec(1);
  Run([&] { dog_->ShakeUp(); });
  EXPECT_EQ(OnLooper([&] { return dog_->interval_ms(); }), 30u);
}

TEST_F(XmppWatchDogTest, ShakeUpBeforeTheLoginLeavesZeroAndTheStartStillClimbs) {
  SteadyClock();
  Create();
  Run([&] { dog_->ShakeUp(); });
  EXPECT_EQ(OnLooper([&] { return dog_->interval_ms(); }), 0u);
  Run([&] {
    dog_->StartAliveWatch();
    dog_->StopAliveWatch();
  });
  EXPECT_EQ(OnLooper([&] { return dog_->interval_ms(); }), 80u);
}

TEST_F(XmppWatchDogTest, ShakeUpAtTheBottomBreaksTheHeartbeatAtTheNextExpiry) {
  hbtest::FakeClock& clock = SteadyClock();
  Create();
  // One looper task, so the armed 80 ms timer cannot fire in between.
  Run([&] {
    dog_->StartAliveWatch();  // 80, armed
    dog_->ShakeUp();          // 70
    clock.AdvanceMsec(2000);
    dog_->ShakeUp();  // 30
    clock.AdvanceMsec(2000);
    dog_->ShakeUp();  // 0
    EXPECT_EQ(dog_->interval_ms(), 0u);
  });
  ASSERT_TRUE(handler_.WaitForBroken());
  WaitPast(100);
  EXPECT_EQ(handler_.broken(), 1);
  EXPECT_TRUE(handler_.sends().empty());
}

TEST_F(XmppWatchDogTest, LoginTimerFiresOnceUnlessStopped) {
  Create();
  Run([&] { dog_->StopAuthorizeWatch(); });  // idle: nothing
  Run([&] { dog_->StartAuthorizeWatch(); });
  ASSERT_TRUE(handler_.WaitForTimeout());
  WaitPast(400);
  EXPECT_EQ(handler_.timeouts(), 1);

  Run([&] {
    dog_->StartAuthorizeWatch();
    dog_->StopAuthorizeWatch();
  });
  WaitPast(400);
  EXPECT_EQ(handler_.timeouts(), 1);
}

TEST_F(XmppWatchDogTest, DestroyedWithBothTimersArmedCallsNothing) {
  Create();
  Run([&] {
    dog_->StartAuthorizeWatch();
    dog_->StartAliveWatch();
    dog_.reset();
    handler_.dog = nullptr;
  });
  WaitPast(400);
  EXPECT_EQ(handler_.timeouts(), 0);
  EXPECT_EQ(handler_.broken(), 0);
  EXPECT_TRUE(handler_.sends().empty());
}

}  // namespace
}  // namespace base::xmpp
