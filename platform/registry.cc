#include "platform/registry.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "platform/file_descriptor.h"

namespace platform::registry {
namespace {

std::mutex& RootMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& RootValue() {
  static std::string root;
  return root;
}

const char* HiveName(Hive hive) {
  return hive == Hive::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::vector<std::string> SplitKeyPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The entry of `dir` whose name equals `name` without regard to case, of the
// wanted kind; the exact spelling wins when both exist.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name,
                                     bool want_directory) {
  if (name == "." || name == "..") return std::nullopt;
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = readdir(handle)) {
    if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
    std::string full = dir + "/" + entry->d_name;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    if (want_directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
    found = full;
    if (name == entry->d_name) break;
  }
  closedir(handle);
  return found;
}

}  // namespace

void SetRoot(const std::string& dir) {
  std::lock_guard<std::mutex> lock(RootMutex());
  RootValue() = dir;
}

std::string Root() {
  std::lock_guard<std::mutex> lock(RootMutex());
  return RootValue();
}

std::optional<Key> Key::Open(Hive hive, const std::string& path) {
  std::string root = Root();
  if (root.empty()) return std::nullopt;
  std::optional<std::string> hive_dir = FindEntry(root, HiveName(hive), true);
  if (!hive_dir) return std::nullopt;
  return Key(*hive_dir).OpenSubKey(path);
}

std::optional<Key> Key::OpenSubKey(const std::string& path) const {
  std::string dir = directory_;
  for (const std::string& component : SplitKeyPath(path)) {
    std::optional<std::string> next = FindEntry(dir, component, true);
    if (!next) return std::nullopt;
    dir = *next;
  }
  return Key(dir);
}

std::optional<std::string> Key::ReadValue(const std::string& name) const {
  std::optional<std::string> file = FindEntry(directory_, name, false);
  if (!file) return std::nullopt;
  std::string text;
  if (!ReadWholeFile(*file, text)) return std::nullopt;
  return text;
}

}  // namespace platform::registry
