/*
 * Runs one set of checks over two ways of moving a file to a name that must be free, so both have
 * to give the same results and the same libuv error codes.
 */
#include "platform/rename_noreplace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uv.h>

#include <functional>
#include <string>

#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// Uses lstat because it does not follow links: a dangling link counts as existing, where stat
// would report it missing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The length comes from readlink's result, as readlink writes no terminating zero.
std::string LinkTarget(const std::string& path) {
  char target[256];
  ssize_t n = readlink(path.c_str(), target, sizeof(target));
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

TEST(RenameNoReplaceTest, MovesOnlyToAFreeName) {
  using Mover = std::function<int(const std::string&, const std::string&)>;
  // A further mover added here gets the whole sequence below in a fresh directory, with its name
  // in failure messages.
  const std::pair<const char*, Mover> movers[] = {
      {"renameat2", RenameNoReplace},
      {"link and unlink", internal::RenameNoReplaceByLink},
  };
  for (const auto& [name, move] : movers) {
    SCOPED_TRACE(name);
    hbtest::TempDir dir;
    const std::string from = dir.File("from");
    hbtest::WriteFile(from, "new");

    // A free name: moved.
    EXPECT_EQ(move(from, dir.File("free")), 0);
    EXPECT_FALSE(Exists(from));
    EXPECT_EQ(hbtest::ReadFile(dir.File("free")), "new");

    // An existing file: both unchanged.
    hbtest::WriteFile(from, "new");
    hbtest::WriteFile(dir.File("taken"), "old");
    EXPECT_EQ(move(from, dir.File("taken")), UV_EEXIST);
    EXPECT_EQ(hbtest::ReadFile(dir.File("taken")), "old");
    EXPECT_EQ(hbtest::ReadFile(from), "new");

    // A dangling symbolic link: left as it is, its target never created.
    ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
    // The source still holds "new" here, because the refused move before it left the file in
    // place.
    EXPECT_EQ(move(from, dir.File("dangling")), UV_EEXIST);
    EXPECT_EQ(LinkTarget(dir.File("dangling")), dir.File("nowhere"));
    EXPECT_FALSE(Exists(dir.File("nowhere")));
    EXPECT_EQ(hbtest::ReadFile(from), "new");

    // A missing source.
    EXPECT_EQ(move(dir.File("absent"), dir.File("other")), UV_ENOENT);
  }
}

}  // namespace
}  // namespace platform
