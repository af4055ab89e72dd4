#include "platform/power_status.h"

#include <dirent.h>

#include <cstdlib>
#include <string>

#include "platform/system_root.h"

namespace platform {
namespace {

constexpr char kSupplies[] = "/sys/class/power_supply";

struct Supplies {
  bool any_mains = false;
  bool mains_online = false;
  bool battery = false;
  bool charging = false;
  bool discharging = false;
  int percent = -1;
};

void ReadSupply(const std::string& name, Supplies& supplies) {
  std::string base = std::string(kSupplies) + "/" + name + "/";
  std::string type;
  if (!ReadSystemFile(base + "type", type)) return;
  if (type == "Mains" || type == "USB") {
    supplies.any_mains = true;
    std::string online;
    if (ReadSystemFile(base + "online", online) && online == "1") supplies.mains_online = true;
  } else if (type == "Battery") {
    std::string present;
    if (ReadSystemFile(base + "present", present) && present == "0") return;
    if (supplies.battery) return;  // the first battery speaks for the machine
    supplies.battery = true;
    std::string status, capacity;
    if (ReadSystemFile(base + "status", status)) {
      supplies.charging = status == "Charging";
      supplies.discharging = status == "Discharging";
    }
    if (ReadSystemFile(base + "capacity", capacity) && !capacity.empty()) {
      int value = std::atoi(capacity.c_str());
      if (value >= 0 && value <= 100) supplies.percent = value;
    }
  }
}

uint8_t BatteryFlag(const Supplies& supplies) {
  if (!supplies.battery) return 128;
  if (supplies.percent < 0) return supplies.charging ? 8 : 255;
  uint8_t flag = supplies.charging ? 8 : 0;
  if (supplies.percent > 66)
    flag |= 1;
  else if (supplies.percent < 5)
    flag |= 4;
  else if (supplies.percent < 33)
    flag |= 2;
  return flag;
}

}  // namespace

bool ReadPowerStatus(PowerStatus& status) {
  DIR* dir = opendir(SystemPath(kSupplies).c_str());
  if (dir == nullptr) return false;
  Supplies supplies;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") ReadSupply(name, supplies);
  }
  closedir(dir);

  if (supplies.mains_online) {
    status.ac_line_status = 1;
  } else if (supplies.any_mains || supplies.discharging) {
    status.ac_line_status = 0;
  } else {
    status.ac_line_status = 1;  // no supply says otherwise: a desktop on mains
  }
  status.battery_flag = BatteryFlag(supplies);
  status.battery_life_percent =
      supplies.battery && supplies.percent >= 0 ? static_cast<uint8_t>(supplies.percent) : 255;
  return true;
}

}  // namespace platform
