/*
 * Checks the path helpers on literal strings, so the named files need not exist. Tables pair an
 * input with its exact result, which fixes how empty parts, repeated separators and paths without
 * a separator come out; both slash and backslash count as separators. Two tests use more than
 * strings: one records log entries, the other sets HOME in the process environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/utils/file_util.h"
#include "tests/support/log_capture.h"

namespace util::file {
namespace {

TEST(FilePathTest, EnsureSlashAndMakePaths) {
  EXPECT_EQ(EnsureDirPathWithSlash(""), "");
  EXPECT_EQ(EnsureDirPathWithSlash("a/"), "a/");
  EXPECT_EQ(EnsureDirPathWithSlash("C:\\data\\"), "C:\\data\\");
  // A path that already ends in either separator is left alone; otherwise a forward slash is
  // added, even after backslashes.
  EXPECT_EQ(EnsureDirPathWithSlash("C:\\data"), "C:\\data/");
  EXPECT_EQ(MakeFilePath("dir", "f.txt"), "dir/f.txt");
  EXPECT_EQ(MakeFilePath("", "f.txt"), "f.txt");
  EXPECT_EQ(MakeChildDirPath("a", "b"), "a/b/");
  EXPECT_EQ(MakeChildDirPath("a/", "b\\"), "a/b\\");
}

TEST(FilePathTest, MakeChildDirPathWithAnEmptyPartLogsAFault) {
  hbtest::LogCapture capture;
  EXPECT_EQ(MakeChildDirPath("", "b"), "");
  EXPECT_EQ(MakeChildDirPath("a", ""), "");
  // The log worker delivers asynchronously; the capture records on the
  // caller's thread before that.
  auto entries = capture.Entries();
  // One entry per refused call. The assertion stops the test before an index could run past a
  // shorter list.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, 1);
  EXPECT_EQ(entries[0].message, "parent_dir or path is empty!");
  EXPECT_EQ(entries[0].function, "util::file::MakeChildDirPath");
}

// Trailing separators go first, then the last component: "/a/b//" becomes "/a/b" and then "/a".
// "C:\\" shrinks to "C:", which has no separator left, so its parent is empty.
TEST(FilePathTest, GetParentDirTable) {
  struct Case {
    std::string path, parent;
  } cases[] = {
      {"C:\\a\\b\\", "C:\\a"},
      {"C:\\a\\b", "C:\\a"},
      {"a/b\\c", "a/b"},
      {"file.txt", ""},
      {"C:\\a", "C:"},
      {"C:\\", ""},
      {"/a", ""},
      {"/a/b//", "/a"},
      {"", ""},
      {"///", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetParentDir(c.path), c.parent) << c.path;
}

TEST(FilePathTest, ParseFullPathTable) {
  struct Case {
    std::string path;
    bool ok;
    std::string dir, name, ext;
  } cases[] = {
      {"C:\\dir\\archive.tar.gz", true, "C:\\dir\\", "archive.tar", "gz"},
      {"C:\\dir\\.profile", true, "C:\\dir\\", "", "profile"},
      {"/d/noext", true, "/d/", "noext", "<untouched>"},
      {"a/b\\c.h", true, "a/b\\", "c", "h"},
      {"file.txt", false, "<untouched>", "<untouched>", "<untouched>"},
  };
  for (const Case& c : cases) {
    // The marker text shows which outputs a call leaves alone: the extension when there is no dot,
    // all three when there is no separator.
    std::string dir = "<untouched>", name = "<untouched>", ext = "<untouched>";
    EXPECT_EQ(ParseFullPath(c.path, dir, name, ext), c.ok) << c.path;
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
  std::string full = "<untouched>";
  EXPECT_TRUE(GetFileFullName("C:\\dir\\name.", full));
  EXPECT_EQ(full, "name");
  EXPECT_TRUE(GetFileFullName("/d/a.b.c", full));
  EXPECT_EQ(full, "a.b.c");
  full = "<untouched>";
  EXPECT_FALSE(GetFileFullName("plain", full));
  EXPECT_EQ(full, "<untouched>");
}

TEST(FilePathTest, ExtensionsAndVideoNames) {
  // The last dot of the whole path counts, even one in a directory name.
  EXPECT_EQ(GetFileExtName("C:\\rel.2\\readme"), "2\\readme");
  EXPECT_EQ(GetFileExtName("a/b.txt"), "txt");
  EXPECT_EQ(GetFileExtName("noext"), "");
  struct Case {
    std::string path;
    bool video;
  } cases[] = {{"clip.MP4", true}, {"clip.mov", true}, {"clip.mp4v", false},
               {"mp4", false},     {"a.Mov", true},    {"dir.mp4/readme", false}};
  // Case is ignored, but the extension must match whole: "mp4v" fails, and so does "mp4" without a
  // dot.
  for (const Case& c : cases) EXPECT_EQ(IsVideoFile(c.path), c.video) << c.path;
}

TEST(FilePathTest, HomeDirMustFitTheBuffer) {
  ASSERT_EQ(setenv("HOME", "/home/someone", 1), 0);
  EXPECT_EQ(GetHomeDir(), "/home/someone");
  std::string longest = "/" + std::string(253, 'h');  // 254 bytes + NUL fit
  ASSERT_EQ(setenv("HOME", longest.c_str(), 1), 0);
  EXPECT_EQ(GetHomeDir(), longest);
  // One character more, 255 in all, gives an empty answer and not a shortened path.
  ASSERT_EQ(setenv("HOME", (longest + "h").c_str(), 1), 0);
  EXPECT_EQ(GetHomeDir(), "");
}

}  // namespace
}  // namespace util::file
