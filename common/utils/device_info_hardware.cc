// Storage, board, network, graphics, battery and wireless facts.
#include <dirent.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

#include "common/log/logging.h"
#include "common/utils/convert_util.h"
#include "common/utils/device_info_util.h"
#include "common/utils/string_util.h"
#include "platform/power_status.h"
#include "platform/system_root.h"

namespace util::deviceinfo {
namespace {

std::vector<std::string> SortedEntries(const std::string& absolute_dir) {
  std::vector<std::string> names;
  DIR* dir = opendir(platform::SystemPath(absolute_dir).c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsVirtualBlockDevice(const std::string& name) {
  static const char* const kVirtual[] = {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"};
  for (const char* prefix : kVirtual) {
    if (util::stringhelp::StartsWith(name, prefix)) return true;
  }
  return false;
}

bool IsDrmCard(const std::string& name) {
  if (!util::stringhelp::StartsWith(name, "card") || name.size() == 4) return false;
  return std::all_of(name.begin() + 4, name.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::string UeventField(const std::string& uevent, const std::string& key) {
  std::istringstream in(uevent);
  std::string line;
  while (std::getline(in, line)) {
    if (util::stringhelp::StartsWith(line, key + "=")) return line.substr(key.size() + 1);
  }
  return {};
}

// The wireless interfaces the kernel lists, in its order.
bool ReadWirelessInterfaces(std::vector<std::string>& names) {
  std::string table;
  if (!platform::ReadSystemFile("/proc/net/wireless", table)) return false;
  std::istringstream in(table);
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    if (++line_number <= 2) continue;  // two header lines
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    if (!name.empty()) names.push_back(name);
  }
  return true;
}

}  // namespace

std::string GetDeviceID() {
  for (const std::string& name : SortedEntries("/sys/block")) {
    if (IsVirtualBlockDevice(name)) continue;
    std::string serial;
    // The first real drive answers; one without a serial number gives none.
    if (platform::ReadSystemFile("/sys/block/" + name + "/device/serial", serial)) return serial;
    std::string vendor;
    if (platform::ReadSystemFile("/sys/block/" + name + "/device/vendor", vendor) ||
        platform::ReadSystemFile("/sys/block/" + name + "/device/model", vendor)) {
      return {};
    }
  }
  return {};
}

DiskSpaceInfo GetDiskSpace(const std::string& path) {
  DiskSpaceInfo info;
  struct statfs st;
  if (path.empty() || statfs(path.c_str(), &st) != 0) return info;
  info.total = static_cast<uint64_t>(st.f_blocks) * static_cast<uint64_t>(st.f_frsize);
  info.free = static_cast<uint64_t>(st.f_bfree) * static_cast<uint64_t>(st.f_frsize);
  return info;
}

std::string GetDeviceModel() {
  static std::once_flag once;
  static std::string* model = new std::string("unknown");
  std::call_once(once, [] {
    std::string manufacturer, sku;
    if (platform::ReadSystemFile("/sys/class/dmi/id/board_vendor", manufacturer) &&
        platform::ReadSystemFile("/sys/class/dmi/id/product_sku", sku)) {
      *model = manufacturer + "-" + sku;
    }
  });
  return *model;
}

std::string GetManufacture() {
  std::string vendor;
  if (!platform::ReadSystemFile("/sys/class/dmi/id/sys_vendor", vendor)) return {};
  size_t nul = vendor.find('\0');
  if (nul != std::string::npos) vendor.resize(nul);
  return vendor;
}

bool IsManufactureApple() {
  static const bool apple =
      util::convert::ToLower(GetManufacture().c_str()).find("apple") != std::string::npos;
  return apple;
}

std::string GetMacAddress() {
  std::string result;
  for (const std::string& name : SortedEntries("/sys/class/net")) {
    if (name == "lo") continue;
    std::string address;
    // A reader that fails ends the walk, as an adapter query that fails does.
    if (!platform::ReadSystemFile("/sys/class/net/" + name + "/address", address)) break;
    if (address.size() != 17 || address == "00:00:00:00:00:00") continue;
    std::replace(address.begin(), address.end(), ':', '-');
    std::transform(address.begin(), address.end(), address.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    result += address;
  }
  return result;
}

std::vector<std::string> GetGPUInfo() {
  std::vector<std::string> adapters;
  for (const std::string& name : SortedEntries("/sys/class/drm")) {
    if (!IsDrmCard(name)) continue;
    std::string uevent;
    if (!platform::ReadSystemFile("/sys/class/drm/" + name + "/device/uevent", uevent)) break;
    std::string driver = UeventField(uevent, "DRIVER");
    std::string pci_id = UeventField(uevent, "PCI_ID");
    std::string description = driver.empty() ? name : driver;
    if (!pci_id.empty()) description += " (" + pci_id + ")";
    adapters.push_back(description);
  }
  return adapters;
}

float GetBatteryLevel() {
  platform::PowerStatus status;
  if (!platform::ReadPowerStatus(status)) return -1.0f;
  return static_cast<float>(status.battery_life_percent);
}

BatteryState GetChargingStatus() {
  platform::PowerStatus status;
  if (!platform::ReadPowerStatus(status)) return kBatteryUndetermined;
  if (status.ac_line_status == 0) return kBatteryOnBattery;
  if (status.ac_line_status != 1) return kBatteryUndetermined;
  if (status.battery_flag == 255) return kBatteryUndetermined;
  // Charging counts whatever charge-level bits come with it.
  if (status.battery_flag & 8) return kBatteryCharging;
  return kBatteryOnMains;
}

std::string GetWifiSSID() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    HB_LOG_WARNING << "WlanOpenHandle dwResult = " << errno;
    return {};
  }
  std::vector<std::string> interfaces;
  if (!ReadWirelessInterfaces(interfaces)) {
    HB_LOG_WARNING << "WlanEnumInterfaces dwResult = " << errno;
  }
  std::string ssid;
  for (const std::string& name : interfaces) {
    char essid[IW_ESSID_MAX_SIZE + 1] = {};
    iwreq request;
    std::memset(&request, 0, sizeof(request));
    std::strncpy(request.ifr_ifrn.ifrn_name, name.c_str(), IFNAMSIZ - 1);
    request.u.essid.pointer = essid;
    request.u.essid.length = IW_ESSID_MAX_SIZE;
    if (ioctl(fd, SIOCGIWESSID, &request) < 0) {
      HB_LOG_WARNING << "WlanQueryInterface dwResult = " << errno;
      continue;
    }
    size_t length = std::min<size_t>(request.u.essid.length, 32);
    if (length > 0) ssid.assign(essid, length);  // not associated: no name
  }
  close(fd);
  return ssid;
}

}  // namespace util::deviceinfo
