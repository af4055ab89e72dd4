// Operating system, processor, memory and host-process facts.
#include "common/utils/device_info_util.h"

#include <dirent.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <utility>

#include "common/log/logging.h"
#include "platform/os_version.h"
#include "platform/system_root.h"

namespace util::deviceinfo {
namespace {

// The code WinVerifyTrust gives for a file without a signature; no file
// carries one here, so the trust check always fails closed with it.
constexpr long kTrustNoSignature = -2146762496;  // 0x800B0100

bool IsCpuDirectoryName(const char* name) {
  if (std::strncmp(name, "cpu", 3) != 0 || name[3] == '\0') return false;
  for (const char* p = name + 3; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// Fields of the first "cpu" line of /proc/stat, in clock ticks.
bool ReadSystemIdleTicks(uint64_t& idle) {
  std::string stat;
  if (!platform::ReadSystemFile("/proc/stat", stat)) return false;
  std::istringstream in(stat);
  std::string label;
  uint64_t user = 0, nice = 0, sys = 0;
  if (!(in >> label >> user >> nice >> sys >> idle) || label != "cpu") return false;
  return true;
}

bool ReadProcessTicks(uint64_t& user, uint64_t& sys) {
  std::string stat;
  if (!platform::ReadSystemFile("/proc/self/stat", stat)) return false;
  // The command name may hold spaces and parentheses: fields start after the
  // last ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream in(stat.substr(close + 1));
  std::string field;
  // Fields 3..13 come before utime (14) and stime (15).
  for (int i = 3; i <= 13; ++i) {
    if (!(in >> field)) return false;
  }
  return static_cast<bool>(in >> user >> sys);
}

uint64_t TicksTo100ns(uint64_t ticks) {
  long hz = sysconf(_SC_CLK_TCK);
  if (hz <= 0) hz = 100;
  return ticks * (10000000ULL / static_cast<uint64_t>(hz));
}

}  // namespace

std::string GetChannel() { return "default_windows"; }
std::string GetOSName() { return "Windows"; }
std::string GetOSRelease() { return {}; }
std::string GetDeviceModelName() { return {}; }
float GetSysGpu() { return -1.0f; }
float GetTemperature() { return -300.0f; }

std::string OSVersionName(uint32_t code) {
  if (code >= 10100000) return "Windows_10_Desktop";
  if (code >= 10060300) return "Windows_8_1_Desktop";
  if (code >= 10060200) return "Windows_8_Desktop";
  if (code >= 10060101) return "Windows_7_SP1";
  if (code == 10060100) return "Windows_7";
  if (code >= 10060001) return "Windows_Vista_SP1";
  if (code == 10060000) return "Windows_Vista";
  if (code >= 10050103) return "Windows_XP_SP3";
  if (code == 10050102) return "Windows_XP_SP2";
  return "Windows_Desktop_Unsupport";
}

std::string GetOSVersion() { return OSVersionName(platform::OsVersionCode()); }
bool IsVistaOrLater() { return platform::OsVersionCode() >= 10060000; }
bool IsWin8OrLater() { return platform::OsVersionCode() >= 10060200; }
bool IsWin10OrLater() { return platform::OsVersionCode() >= 10100000; }

std::vector<CpuInfo> GetCpuInfo() {
  std::vector<CpuInfo> result;
  uv_cpu_info_t* infos = nullptr;
  int count = 0;
  if (uv_cpu_info(&infos, &count) != 0) return result;
  result.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const uv_cpu_info_t& info = infos[i];
    CpuInfo cpu;
    cpu.model = info.model != nullptr ? info.model : "";
    cpu.speed = info.speed;
    cpu.user = info.cpu_times.user;
    cpu.nice = info.cpu_times.nice;
    cpu.sys = info.cpu_times.sys;
    cpu.idle = info.cpu_times.idle;
    cpu.irq = info.cpu_times.irq;
    result.push_back(std::move(cpu));
  }
  uv_free_cpu_info(infos, count);
  return result;
}

int GetLogicalCpuCount() { return static_cast<int>(GetCpuInfo().size()); }

std::string GetCpuComputingPower() {
  std::vector<CpuInfo> cpus = GetCpuInfo();
  if (cpus.empty()) return "0";
  uint32_t power = static_cast<uint32_t>(cpus[0].speed) * static_cast<uint32_t>(cpus.size());
  return std::to_string(power);
}

int GetPhysicalCpuCount() {
  const std::string base = "/sys/devices/system/cpu";
  DIR* dir = opendir(platform::SystemPath(base).c_str());
  std::set<std::pair<std::string, std::string>> cores;
  int error = errno;
  if (dir != nullptr) {
    while (dirent* entry = readdir(dir)) {
      if (!IsCpuDirectoryName(entry->d_name)) continue;
      std::string topology = base + "/" + entry->d_name + "/topology/";
      std::string package, core;
      if (platform::ReadSystemFile(topology + "physical_package_id", package) &&
          platform::ReadSystemFile(topology + "core_id", core)) {
        cores.emplace(package, core);
      }
    }
    closedir(dir);
    if (cores.empty()) error = ENOENT;
  }
  if (cores.empty()) {
    HB_LOG_FAULT << "LastError is " << error;
    return 0;
  }
  return static_cast<int>(cores.size());
}

CpuInfo GetCurrentProcessCpuInfo() {
  uint64_t idle = 0;
  if (!ReadSystemIdleTicks(idle)) {
    HB_LOG_ERROR << "get system time err";
    return CpuInfo();
  }
  uint64_t user = 0, sys = 0;
  if (!ReadProcessTicks(user, sys)) {
    HB_LOG_ERROR << "get proc time err";
    return CpuInfo();
  }
  CpuInfo info;
  info.user = TicksTo100ns(user);
  info.sys = TicksTo100ns(sys);
  info.idle = TicksTo100ns(idle);
  return info;
}

std::string GetMemorySize() {
  std::string meminfo;
  if (platform::ReadSystemFile("/proc/meminfo", meminfo)) {
    std::istringstream in(meminfo);
    std::string label;
    uint64_t kib = 0;
    std::string unit;
    while (in >> label >> kib >> unit) {
      if (label == "MemTotal:") return std::to_string((kib * 1024) >> 20);
    }
  }
  if (platform::SystemRoot() == "/") {
    struct sysinfo info;
    if (sysinfo(&info) == 0) {
      return std::to_string((static_cast<uint64_t>(info.totalram) * info.mem_unit) >> 20);
    }
  }
  return "0";
}

std::string GetDeviceName() {
  uv_passwd_t passwd;
  if (uv_os_get_passwd(&passwd) != 0) return {};
  std::string name = passwd.username != nullptr ? passwd.username : "";
  uv_os_free_passwd(&passwd);
  return name;
}

std::string GetProcessName() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<size_t>(n));
}

// Executables carry no version resource here.
std::string GetProductVersion() { return "999.999.999.999"; }

// No trust provider exists here: every check fails closed, with no signer.
std::string GetMouduleCertificateDescriptionInfo(const std::string& /*path*/) {
  HB_LOG_INFO << "WinVerifyTrust ret = [" << kTrustNoSignature << "]";
  return {};
}

std::string GetSignature() { return GetMouduleCertificateDescriptionInfo(GetProcessName()); }

std::string GetFileSignature(const std::string& path) {
  return GetMouduleCertificateDescriptionInfo(path);
}

}  // namespace util::deviceinfo
