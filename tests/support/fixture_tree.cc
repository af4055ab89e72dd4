/*
 * Maps relative paths into a temporary directory and creates or removes files and directories
 * there.
 */
#include "tests/support/fixture_tree.h"

#include <filesystem>

namespace hbtest {

std::string FixtureTree::Path(const std::string& relative) const { return root() + "/" + relative; }

// An existing parent directory is no error, so several files can share one.
void FixtureTree::Put(const std::string& relative, const std::string& contents) const {
  std::filesystem::path path(Path(relative));
  std::filesystem::create_directories(path.parent_path());
  WriteFile(path.string(), contents);
}

void FixtureTree::MakeDir(const std::string& relative) const {
  std::filesystem::create_directories(Path(relative));
}

// Removes a directory with its contents. The error_code overload reports failure without throwing,
// and the result is dropped.
void FixtureTree::Remove(const std::string& relative) const {
  std::error_code ignored;
  std::filesystem::remove_all(Path(relative), ignored);
}

}  // namespace hbtest
