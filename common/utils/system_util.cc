#include "common/utils/system_util.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "common/utils/consent_keys.h"
#include "common/utils/device_info_util.h"
#include "common/utils/string_util.h"
#include "platform/clipboard.h"
#include "platform/process_spawn.h"
#include "platform/registry.h"
#include "platform/system_root.h"
#include "platform/thread_quit.h"

namespace util::system {
namespace {

// A value read into a 260-byte buffer: the text up to its first NUL.
std::string ValueText(const std::string& value) {
  std::string text = value.substr(0, 259);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

bool IsDeny(const std::optional<std::string>& value) {
  return value && strcasecmp(ValueText(*value).c_str(), "deny") == 0;
}

bool IsAccessible(const char* consent_key, const char* fallback_key) {
  using platform::registry::Hive;
  using platform::registry::Key;
  if (!util::deviceinfo::IsWin10OrLater()) return true;
  std::optional<Key> key;
  if (std::optional<Key> consent = Key::Open(Hive::kCurrentUser, consent_key)) {
    if (IsDeny(consent->ReadValue("value"))) return false;
    key = consent->OpenSubKey("NonPackaged");
  } else {
    key = Key::Open(Hive::kCurrentUser, fallback_key);
  }
  if (!key) return true;
  return !IsDeny(key->ReadValue("value"));
}

std::string Basename(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable file name of a process: its /proc exe link, else argv[0].
std::string ProcessExecutableName(const std::string& pid) {
  std::string proc = platform::SystemPath("/proc/" + pid);
  char target[4096];
  ssize_t n = readlink((proc + "/exe").c_str(), target, sizeof(target) - 1);
  if (n > 0) {
    std::string path(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
      path.resize(path.size() - deleted.size());
    }
    return Basename(path);
  }
  std::string cmdline;
  if (!platform::ReadSystemFile("/proc/" + pid + "/cmdline", cmdline)) return {};
  return Basename(cmdline.substr(0, cmdline.find('\0')));
}

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

void OpenWithDesktop(const std::string& target) {
  platform::SpawnOptions options;
  options.search_path = true;
  platform::SpawnProcess("xdg-open", {"xdg-open", target}, options);
}

}  // namespace

void Open(const std::string& path) {
  if (path.empty()) return;
  OpenWithDesktop(path);
}

void OpenDirectory(const std::string& dir, const std::string& /*file*/) {
  if (dir.empty()) return;
  OpenWithDesktop(dir);
}

void CopyStringToPasteboard(const std::string& text) {
  platform::clipboard::SetUnicodeText(
      platform::clipboard::WideToUtf16(util::stringhelp::StringToWString(text)));
}

// Both come from libuv's user query.
std::string GetSysUserName() { return util::deviceinfo::GetDeviceName(); }

bool IsAppRunning(const std::string& exe_name) {
  DIR* dir = opendir(platform::SystemPath("/proc").c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (!IsNumber(entry->d_name)) continue;
    if (ProcessExecutableName(entry->d_name) == exe_name) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool IsMutexExist(const std::string& /*name*/) { return false; }

bool IsDebuggerConnected() {
  std::string status;
  if (!platform::ReadSystemFile("/proc/self/status", status)) return false;
  std::istringstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  }
  return false;
}

bool IsCameraAccessible(bool /*unused*/) {
  return IsAccessible(kCameraConsentKey, kCameraFallbackKey);
}

bool IsMicAccessible(bool /*unused*/) {
  return IsAccessible(kMicrophoneConsentKey, kMicrophoneFallbackKey);
}

void Reboot() {
  std::string executable = util::deviceinfo::GetProcessName();
  if (executable.empty() || access(executable.c_str(), F_OK) != 0) return;
  std::string program_name = Basename(executable);
  std::string ppid = "--ppid=" + std::to_string(getpid());
  platform::SpawnOptions options;
  options.close_inherited = true;
  platform::SpawnProcess(executable, {program_name, ppid}, options);
  platform::PostQuitMessage(0);
}

void Terminate(unsigned int exit_code) { _exit(static_cast<int>(exit_code)); }

}  // namespace util::system
