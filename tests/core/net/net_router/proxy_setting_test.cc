// test-label: threading
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/net/net_router/proxy_setting_impl.h"
#include "tests/core/threading/running_looper.h"

namespace base::net {
namespace {

// Each description names its own port in every text field, so a torn copy
// shows up as a mismatch.
ProxyInfo Numbered(uint16_t n) {
  std::string tag = std::to_string(n);
  // The type alternates between 1 and 2 with the number, so it changes on each write: 8080 gives
  // type 1 and host "proxy-8080.test", 8081 gives type 2.
  return ProxyInfo{1 + n % 2, "proxy-" + tag + ".test", n, "user-" + tag, "password-" + tag};
}

bool Consistent(const ProxySnapshot& copy) {
  // Port 0 marks the state before the first store, when the host must still be empty. Any other
  // port tells which description the remaining fields have to match.
  if (copy.info.port == 0) return copy.info.host.empty();
  return copy.info == Numbered(copy.info.port);
}

TEST(ProxySettingTest, DefaultsAndStores) {
  ProxySetting* setting = ProxySetting::GetSharedInstance();
  EXPECT_EQ(setting, ProxySetting::GetSharedInstance());
  // Holds only while nothing has been stored: the instance is shared by the whole process, so this
  // test must run before others that change it.
  EXPECT_FALSE(setting->IsEnabled());
  const ProxyInfo& stored = setting->GetProxyInfo();
  EXPECT_EQ(stored.type, 0);
  EXPECT_EQ(stored.host, "");
  EXPECT_EQ(stored.port, 0);
  EXPECT_EQ(stored.user, "");
  EXPECT_EQ(stored.password, "");

  setting->SetProxyInfo(Numbered(8080));
  setting->SetEnabled(true);
  EXPECT_TRUE(setting->IsEnabled());
  EXPECT_EQ(&setting->GetProxyInfo(), &stored);  // changed in place
  EXPECT_EQ(stored, Numbered(8080));
  ProxySnapshot copy = CopyProxySetting();
  EXPECT_TRUE(copy.enabled);
  EXPECT_EQ(copy.info, Numbered(8080));
}

TEST(ProxySettingTest, ChangesRaceCopiesOnLoopers) {
  ProxySetting* setting = ProxySetting::GetSharedInstance();
  std::atomic<bool> writing{true};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  hbtest::RunningLooper first("proxy-a");
  hbtest::RunningLooper second("proxy-b");
  auto reader = [&] {
    // The body runs at least once even if the writer finishes before a looper starts, which is
    // what makes the check for more than zero reads reliable.
    do {
      if (!Consistent(CopyProxySetting())) ++torn;
      ++reads;
    } while (writing.load());
  };
  first.looper()->PostRunnable(reader, 0);
  second.looper()->PostRunnable(reader, 0);
  // Starts at 1 because port 0 stands for "nothing stored" in Consistent; 20000 still fits
  // uint16_t.
  for (uint16_t n = 1; n <= 20000; ++n) {
    setting->SetProxyInfo(Numbered(n));
    setting->SetEnabled(n % 3 == 0);
  }
  // Cleared before the Stop calls, as the readers loop until they see it and would otherwise keep
  // their loopers busy.
  writing = false;
  first.Stop();
  second.Stop();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(CopyProxySetting().info, Numbered(20000));
}

}  // namespace
}  // namespace base::net
