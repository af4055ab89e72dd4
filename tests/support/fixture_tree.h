#ifndef TESTS_SUPPORT_FIXTURE_TREE_H_
#define TESTS_SUPPORT_FIXTURE_TREE_H_

#include <string>

#include "tests/support/temp_dir.h"

namespace hbtest {

// A scratch directory tree for readers that take a root directory: Put
// writes a file at a relative path, making its parent directories.
class FixtureTree {
 public:
  const std::string& root() const { return dir_.path(); }
  std::string Path(const std::string& relative) const;
  void Put(const std::string& relative, const std::string& contents) const;
  void MakeDir(const std::string& relative) const;
  void Remove(const std::string& relative) const;

 private:
  TempDir dir_;
};

}  // namespace hbtest

#endif  // TESTS_SUPPORT_FIXTURE_TREE_H_
