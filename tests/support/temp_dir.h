#ifndef TESTS_SUPPORT_TEMP_DIR_H_
#define TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

namespace hbtest {

// A fresh directory under the system's temporary directory, named from
// `prefix`, removed with everything in it when the object goes away. Throws
// std::runtime_error when no directory can be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "hbtest");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Whole-file helpers for fixtures.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);

}  // namespace hbtest

#endif  // TESTS_SUPPORT_TEMP_DIR_H_
