#include "common/utils/device_info_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/os_version.h"
#include "platform/system_root.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/log_capture.h"

namespace util::deviceinfo {
namespace {

TEST(OsVersionTest, Ladder) {
  struct Case {
    uint32_t major, minor, sp;
    const char* name;
  } cases[] = {
      {10, 0, 0, "Windows_10_Desktop"}, {6, 3, 0, "Windows_8_1_Desktop"},
      {6, 2, 0, "Windows_8_Desktop"},   {6, 1, 1, "Windows_7_SP1"},
      {6, 1, 2, "Windows_7_SP1"},       {6, 1, 0, "Windows_7"},
      {6, 0, 1, "Windows_Vista_SP1"},   {6, 0, 0, "Windows_Vista"},
      {5, 2, 0, "Windows_XP_SP3"},      {5, 1, 3, "Windows_XP_SP3"},
      {5, 1, 2, "Windows_XP_SP2"},      {5, 1, 1, "Windows_Desktop_Unsupport"},
  };
  for (const Case& c : cases) {
    platform::SetOsVersion(c.major, c.minor, c.sp);
    EXPECT_EQ(GetOSVersion(), c.name) << c.major << "." << c.minor << " sp" << c.sp;
  }
  platform::SetOsVersionCode(0);
  EXPECT_EQ(GetOSVersion(), "Windows_Desktop_Unsupport");
  EXPECT_FALSE(IsVistaOrLater());

  platform::SetOsVersion(10, 0, 0);  // also what Windows 11 reports
  EXPECT_TRUE(IsVistaOrLater());
  EXPECT_TRUE(IsWin8OrLater());
  EXPECT_TRUE(IsWin10OrLater());
  platform::SetOsVersion(6, 2, 0);
  EXPECT_TRUE(IsWin8OrLater());
  EXPECT_FALSE(IsWin10OrLater());
}

TEST(DeviceInfoTest, ConstantsAndHostFacts) {
  EXPECT_EQ(GetChannel(), "default_windows");
  EXPECT_EQ(GetOSName(), "Windows");
  EXPECT_EQ(GetOSRelease(), "");
  EXPECT_EQ(GetDeviceModelName(), "");
  EXPECT_EQ(GetSysGpu(), -1.0f);
  EXPECT_EQ(GetTemperature(), -300.0f);
  EXPECT_EQ(GetProductVersion(), "999.999.999.999");

  std::string exe = GetProcessName();
  EXPECT_NE(exe.find("device_info_util_test"), std::string::npos) << exe;
  EXPECT_FALSE(GetDeviceName().empty());
}

TEST(DeviceInfoTest, SignerCheckFailsClosed) {
  hbtest::LogCapture capture;
  EXPECT_EQ(GetSignature(), "");
  EXPECT_EQ(GetFileSignature("/bin/sh"), "");
  EXPECT_TRUE(capture.Contains(6, "WinVerifyTrust ret = ["));
}

TEST(DeviceInfoTest, RealMachine) {
  EXPECT_GT(GetLogicalCpuCount(), 0);
  EXPECT_EQ(GetCpuInfo().size(), static_cast<size_t>(GetLogicalCpuCount()));
  EXPECT_GT(std::stoull(GetMemorySize()), 0u);
  DiskSpaceInfo root = GetDiskSpace("/");
  EXPECT_GT(root.total, 0u);
  EXPECT_LE(root.free, root.total);
  DiskSpaceInfo missing = GetDiskSpace("/no/such/path/here");
  EXPECT_EQ(missing.total, 0u);
  EXPECT_EQ(missing.free, 0u);
  CpuInfo self = GetCurrentProcessCpuInfo();
  EXPECT_GT(self.idle, 0u);
  EXPECT_EQ(self.nice, 0u);
  EXPECT_TRUE(self.model.empty());
}

class FixtureTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetSystemRoot(tree_.root()); }
  void TearDown() override { platform::SetSystemRoot("/"); }
  hbtest::FixtureTree tree_;
};

TEST_F(FixtureTest, CpuTopologyMemoryAndTimes) {
  // Four logical processors on two cores of one package.
  const char* cores[] = {"0", "0", "1", "1"};
  for (int i = 0; i < 4; ++i) {
    std::string base = "sys/devices/system/cpu/cpu" + std::to_string(i) + "/topology/";
    tree_.Put(base + "physical_package_id", "0\n");
    tree_.Put(base + "core_id", std::string(cores[i]) + "\n");
  }
  tree_.MakeDir("sys/devices/system/cpu/cpufreq");
  EXPECT_EQ(GetPhysicalCpuCount(), 2);

  tree_.Put("proc/meminfo", "MemTotal:       16384000 kB\nMemFree: 1 kB\n");
  EXPECT_EQ(GetMemorySize(), "16000");

  long hz = sysconf(_SC_CLK_TCK);
  tree_.Put("proc/stat", "cpu  10 20 30 400 0 0 0\ncpu0 1 2 3 4\n");
  tree_.Put("proc/self/stat", "42 (a (b) c) S 1 1 1 0 -1 0 0 0 0 0 7 9 0 0 20 0 1 0\n");
  CpuInfo info = GetCurrentProcessCpuInfo();
  uint64_t unit = 10000000ULL / static_cast<uint64_t>(hz);
  EXPECT_EQ(info.user, 7 * unit);
  EXPECT_EQ(info.sys, 9 * unit);
  EXPECT_EQ(info.idle, 400 * unit);
}

TEST_F(FixtureTest, MissingFactsGiveNeutralValuesAndLogLines) {
  hbtest::LogCapture capture;
  EXPECT_EQ(GetPhysicalCpuCount(), 0);
  EXPECT_TRUE(capture.Contains(1, "LastError is "));
  EXPECT_EQ(GetCurrentProcessCpuInfo().idle, 0u);
  EXPECT_TRUE(capture.Contains(3, "get system time err"));
  tree_.Put("proc/stat", "cpu  1 2 3 4\n");
  GetCurrentProcessCpuInfo();
  EXPECT_TRUE(capture.Contains(3, "get proc time err"));
  EXPECT_EQ(GetDeviceID(), "");
  EXPECT_EQ(GetMacAddress(), "");
  EXPECT_TRUE(GetGPUInfo().empty());
  EXPECT_EQ(GetManufacture(), "");
  EXPECT_EQ(GetBatteryLevel(), -1.0f);
  EXPECT_EQ(GetChargingStatus(), kBatteryUndetermined);
}

TEST_F(FixtureTest, DiskBoardNetworkAndGraphics) {
  tree_.MakeDir("sys/block/loop0/device");
  tree_.Put("sys/block/sda/device/serial", "S3Z9NB0K123456  \n");
  EXPECT_EQ(GetDeviceID(), "S3Z9NB0K123456  ");

  tree_.Put("sys/class/dmi/id/board_vendor", "Board Co\n");
  tree_.Put("sys/class/dmi/id/product_sku", "SKU42\n");
  EXPECT_EQ(GetDeviceModel(), "Board Co-SKU42");
  tree_.Put("sys/class/dmi/id/product_sku", "changed\n");
  EXPECT_EQ(GetDeviceModel(), "Board Co-SKU42");  // computed once

  tree_.Put("sys/class/net/lo/address", "00:00:00:00:00:00\n");
  tree_.Put("sys/class/net/eth0/address", "AA:BB:CC:0D:0E:0F\n");
  EXPECT_EQ(GetMacAddress(), "aa-bb-cc-0d-0e-0f");
  tree_.Put("sys/class/net/wlan0/address", "10:20:30:40:50:60\n");
  EXPECT_EQ(GetMacAddress(), "aa-bb-cc-0d-0e-0f10-20-30-40-50-60");

  tree_.Put("sys/class/drm/card0/device/uevent", "DRIVER=i915\nPCI_ID=8086:3E92\n");
  tree_.MakeDir("sys/class/drm/card0-HDMI-A-1");
  tree_.Put("sys/class/drm/card1/device/uevent", "DRIVER=nouveau\n");
  EXPECT_EQ(GetGPUInfo(), (std::vector<std::string>{"i915 (8086:3E92)", "nouveau"}));
}

TEST_F(FixtureTest, ManufacturerAppleIsCachedOnce) {
  tree_.Put("sys/class/dmi/id/sys_vendor", "Apple Inc.\n");
  EXPECT_EQ(GetManufacture(), "Apple Inc.");
  EXPECT_TRUE(IsManufactureApple());
  tree_.Put("sys/class/dmi/id/sys_vendor", "Other\n");
  EXPECT_TRUE(IsManufactureApple());
}

TEST_F(FixtureTest, BatteryAndChargingTable) {
  struct Case {
    const char* mains_online;  // null: no mains supply
    const char* capacity;      // null: no battery
    const char* status;
    float level;
    BatteryState state;
  } cases[] = {
      {"1", "80", "Charging", 80, kBatteryCharging},  // charging with "high": still charging
      {"1", "50", "Charging", 50, kBatteryCharging},
      {"1", "100", "Full", 100, kBatteryOnMains},
      {"0", "20", "Discharging", 20, kBatteryOnBattery},
      {nullptr, "3", "Discharging", 3, kBatteryOnBattery},
      {"1", nullptr, nullptr, 255, kBatteryOnMains},
      {nullptr, nullptr, nullptr, 255, kBatteryOnMains},  // desktop: no battery, on line
  };
  for (const Case& c : cases) {
    tree_.Remove("sys/class/power_supply");
    tree_.MakeDir("sys/class/power_supply");
    if (c.mains_online) {
      tree_.Put("sys/class/power_supply/AC/type", "Mains\n");
      tree_.Put("sys/class/power_supply/AC/online", std::string(c.mains_online) + "\n");
    }
    if (c.capacity) {
      tree_.Put("sys/class/power_supply/BAT0/type", "Battery\n");
      tree_.Put("sys/class/power_supply/BAT0/capacity", std::string(c.capacity) + "\n");
      tree_.Put("sys/class/power_supply/BAT0/status", std::string(c.status) + "\n");
    }
    EXPECT_EQ(GetBatteryLevel(), c.level) << (c.capacity ? c.capacity : "none");
    EXPECT_EQ(GetChargingStatus(), c.state) << (c.capacity ? c.capacity : "none");
  }
}

TEST_F(FixtureTest, WifiInterfaceThatCannotBeQueried) {
  hbtest::LogCapture capture;
  tree_.Put("proc/net/wireless",
            "Inter-| sta-|   Quality        |   Discarded packets\n"
            " face | tus | link level noise |  nwid  crypt   frag\n"
            "hbfix0: 0000   70.  -40.  -256        0      0      0\n");
  EXPECT_EQ(GetWifiSSID(), "");
  EXPECT_TRUE(capture.Contains(4, "WlanQueryInterface dwResult = "));
}

TEST(DiskSpaceTest, PathWithoutFileSystemGivesZeros) {
  DiskSpaceInfo info = GetDiskSpace("");
  EXPECT_EQ(info.total, 0u);
  EXPECT_EQ(info.free, 0u);
}

}  // namespace
}  // namespace util::deviceinfo
