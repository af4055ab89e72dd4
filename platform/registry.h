#ifndef PLATFORM_REGISTRY_H_
#define PLATFORM_REGISTRY_H_

#include <optional>
#include <string>

#include "common/include/base_export.h"

// A read-only registry the host or a test fills: a directory tree with one
// directory per hive ("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER") and one per
// key component below it; each value is a file whose content is the value's
// text. Key components and value names match without regard to ASCII case.
// Without a root every key is missing. Any thread.
namespace platform::registry {

enum class Hive { kLocalMachine, kCurrentUser };

HB_EXPORT void SetRoot(const std::string& dir);
HB_EXPORT std::string Root();

// An opened key: the directory that holds it. Keys are only ever read.
class HB_EXPORT Key {
 public:
  // Opens `path` (components separated by '\\') below the hive; an empty
  // result when any component is missing.
  static std::optional<Key> Open(Hive hive, const std::string& path);

  // The text of the value, or nothing when it does not exist.
  std::optional<std::string> ReadValue(const std::string& name) const;
  std::optional<Key> OpenSubKey(const std::string& path) const;
  const std::string& directory() const { return directory_; }

 private:
  explicit Key(std::string directory) : directory_(std::move(directory)) {}
  std::string directory_;
};

}  // namespace platform::registry

#endif  // PLATFORM_REGISTRY_H_
