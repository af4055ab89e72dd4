#ifndef COMMON_UTILS_DEVICE_INFO_UTIL_H_
#define COMMON_UTILS_DEVICE_INFO_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/include/base_export.h"

// Facts about the machine, the operating system and the host process. Every
// function is a synchronous query on the calling thread, may be called from
// any thread, and answers a neutral value instead of failing. On Linux the
// facts come from /proc and /sys (below platform::SystemRoot()), the
// registry stand-in and libuv; see docs/platform.md for each.
namespace util::deviceinfo {

struct HB_EXPORT CpuInfo {
  std::string model;
  int speed = 0;  // MHz
  uint64_t user = 0;
  uint64_t nice = 0;
  uint64_t sys = 0;
  uint64_t idle = 0;
  uint64_t irq = 0;
};

struct HB_EXPORT DiskSpaceInfo {
  uint64_t total = 0;
  uint64_t free = 0;
};

enum BatteryState : int32_t {
  kBatteryUndetermined = 0,
  kBatteryOnBattery = 1,
  kBatteryCharging = 2,
  kBatteryOnMains = 3,
};

HB_EXPORT std::string GetChannel();
HB_EXPORT std::string GetOSName();
HB_EXPORT std::string GetOSRelease();
HB_EXPORT std::string GetDeviceModelName();
HB_EXPORT float GetSysGpu();
HB_EXPORT float GetTemperature();

// The version code's band name ("Windows_10_Desktop", ...).
HB_EXPORT std::string GetOSVersion();
HB_EXPORT bool IsVistaOrLater();
HB_EXPORT bool IsWin8OrLater();
HB_EXPORT bool IsWin10OrLater();

HB_EXPORT std::vector<CpuInfo> GetCpuInfo();
HB_EXPORT int GetLogicalCpuCount();
HB_EXPORT std::string GetCpuComputingPower();
HB_EXPORT int GetPhysicalCpuCount();
// user, sys: this process's times; idle: the system's; 100 ns units.
HB_EXPORT CpuInfo GetCurrentProcessCpuInfo();
HB_EXPORT std::string GetMemorySize();  // MiB, decimal

HB_EXPORT std::string GetDeviceID();
HB_EXPORT DiskSpaceInfo GetDiskSpace(const std::string& path);
HB_EXPORT std::string GetDeviceModel();
HB_EXPORT std::string GetManufacture();
HB_EXPORT bool IsManufactureApple();
HB_EXPORT std::string GetMacAddress();
HB_EXPORT std::vector<std::string> GetGPUInfo();
HB_EXPORT float GetBatteryLevel();
HB_EXPORT BatteryState GetChargingStatus();
HB_EXPORT std::string GetWifiSSID();

HB_EXPORT std::string GetDeviceName();
HB_EXPORT std::string GetProcessName();
HB_EXPORT std::string GetProductVersion();
HB_EXPORT std::string GetSignature();
HB_EXPORT std::string GetFileSignature(const std::string& path);

// Internal: the band name of a version code.
HB_EXPORT std::string OSVersionName(uint32_t code);

}  // namespace util::deviceinfo

#endif  // COMMON_UTILS_DEVICE_INFO_UTIL_H_
