/*
 * Runs the file helpers on real files and compares their answers with what is on disk afterwards.
 * Tests built on FileTreeTest work inside a temporary directory, with At turning a short name into
 * a path there and Walk gathering what EnumDir reports. Failures show up as false, -1 or a
 * negative libuv code, depending on the helper, and several tests check that output arguments keep
 * their old value then. Symbolic links get special care: walking and removing must not pass
 * through them.
 */
#include "common/utils/file_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <uv.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace util::file {
namespace {

using hbtest::ReadFile;
using hbtest::WriteFile;

// The literal's bytes, embedded NULs included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the closing NUL, so N - 1 is the length as written. "GIF89a\x01\x00" gives 8 bytes;
  // building the string from the bare pointer would stop at the embedded NUL and give 7.
  return std::string(literal, N - 1);
}

struct Seen {
  std::string path;
  bool is_file;
};

// Sorted by path, since directory entries come in no fixed order and the tests index into the
// result. A missing directory and an empty one both give an empty list.
std::vector<Seen> Walk(const std::string& dir) {
  std::vector<Seen> seen;
  EnumDir(dir, [&](const std::string& path, bool is_file, bool&) {
    seen.push_back({path, is_file});
  });
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.path < b.path; });
  return seen;
}

class FileTreeTest : public testing::Test {
 protected:
  std::string At(const std::string& name) const { return temp_.File(name); }
  hbtest::TempDir temp_;
};

TEST_F(FileTreeTest, CreateDirectories) {
  EXPECT_TRUE(MakeDir(At("one")));
  EXPECT_FALSE(MakeDir(At("one")));  // exists
  // MakeDir makes a single level and fails without the parent; EnsureDirExist below makes the
  // whole chain.
  EXPECT_FALSE(MakeDir(At("missing/child")));
  struct stat status;
  ASSERT_EQ(stat(At("one").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  EnsureDirExist(At("deep/er/est"));
  EXPECT_TRUE(IsFileExist(At("deep/er/est")));
  EnsureDirExist(At("deep/er/est"));  // already there: nothing happens
  EXPECT_TRUE(IsFileExist(At("deep/er/est")));

  // "deep" still holds "er", so the call is refused and the tree stays for the next line.
  EXPECT_EQ(RemoveEmptyDir(At("deep")), UV_ENOTEMPTY);
  EXPECT_EQ(RemoveEmptyDir(At("deep/er/est")), 0);
  EXPECT_EQ(RemoveEmptyDir(At("nothing")), UV_ENOENT);
}

TEST_F(FileTreeTest, WalkReportsTypesAndStopsWhenAsked) {
  WriteFile(At("file.txt"), "x");
  MakeDir(At("sub"));
  WriteFile(At("sub/inner"), "y");  // one level only: never reported
  ASSERT_EQ(symlink(At("file.txt").c_str(), At("link").c_str()), 0);
  std::vector<Seen> seen = Walk(temp_.path());
  // The sorted order is file.txt, link, sub, which the fixed indices below rely on.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, At("file.txt"));
  EXPECT_TRUE(seen[0].is_file);
  EXPECT_EQ(seen[1].path, At("link"));
  EXPECT_FALSE(seen[1].is_file);  // a link is not a regular file
  EXPECT_EQ(seen[2].path, At("sub"));
  EXPECT_FALSE(seen[2].is_file);

  int calls = 0;
  EnumDir(temp_.path(), [&](const std::string&, bool, bool& go_on) {
    ++calls;
    // Clearing the flag in the first call ends the walk, although three entries are there.
    go_on = false;
  });
  EXPECT_EQ(calls, 1);
}

TEST_F(FileTreeTest, WalkOfAMissingOrLinkedDirectoryCallsNothing) {
  EXPECT_TRUE(Walk(At("missing")).empty());
  MakeDir(At("real"));
  WriteFile(At("real/f"), "x");
  ASSERT_EQ(symlink(At("real").c_str(), At("alias").c_str()), 0);
  EXPECT_TRUE(Walk(At("alias")).empty());
  // With a trailing slash, path lookup follows the link and would show a directory, so this
  // spelling needs its own check.
  EXPECT_TRUE(Walk(At("alias/")).empty());
  EXPECT_EQ(Walk(At("real")).size(), 1u);
  EnumDir(At("real"), nullptr);  // no callback: nothing to do, no crash
}

TEST_F(FileTreeTest, RemoveDirRemovesLinksNotTheirTargets) {
  // A second tree that the links point into. If removal followed either link, keep.txt would be
  // lost.
  hbtest::TempDir outside;
  WriteFile(outside.File("keep.txt"), "precious");
  std::string tree = At("tree");
  EnsureDirExist(tree + "/a/b");
  WriteFile(tree + "/a/b/f1", "1");
  WriteFile(tree + "/top", "2");
  ASSERT_EQ(symlink(outside.path().c_str(), (tree + "/a/out_dir").c_str()), 0);
  ASSERT_EQ(symlink(outside.File("keep.txt").c_str(), (tree + "/out_file").c_str()), 0);

  std::vector<Seen> seen;
  // The callback hears of what lies below the tree, not of the tree itself. Leaving its flag alone
  // lets the removal go on.
  RemoveDir(tree, [&](const std::string& path, bool is_file, bool&) {
    seen.push_back({path, is_file});
  });
  EXPECT_FALSE(IsFileExist(tree));
  EXPECT_EQ(ReadFile(outside.File("keep.txt")), "precious");

  // Real directories are reported with a trailing slash, links without one. A link counts as no
  // file, even when its target is one.
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.path < b.path; });
  std::vector<std::pair<std::string, bool>> expected = {
      {tree + "/a/", false},        {tree + "/a/b/", false},     {tree + "/a/b/f1", true},
      {tree + "/a/out_dir", false}, {tree + "/out_file", false}, {tree + "/top", true}};
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].path, expected[i].first);
    EXPECT_EQ(seen[i].is_file, expected[i].second) << seen[i].path;
  }
}

TEST_F(FileTreeTest, RemoveDirKeepsWhatTheCallbackKeeps) {
  std::string tree = At("tree");
  MakeDir(tree);
  WriteFile(tree + "/f", "1");
  // Here a cleared flag keeps the entry, and the directory stays as well because it still holds
  // the file.
  RemoveDir(tree, [](const std::string&, bool, bool& go_on) { go_on = false; });
  EXPECT_TRUE(IsFileExist(tree + "/f"));
  EXPECT_TRUE(IsFileExist(tree));

  RemoveDir(tree, nullptr);  // no callback: everything goes
  EXPECT_FALSE(IsFileExist(tree));
}

TEST_F(FileTreeTest, RemoveDirOnALinkLeavesTargetAndLink) {
  MakeDir(At("real"));
  WriteFile(At("real/f"), "x");
  ASSERT_EQ(symlink(At("real").c_str(), At("alias").c_str()), 0);
  // Both spellings are tried, as the trailing slash would otherwise lead through the link to the
  // real directory.
  RemoveDir(At("alias/"), nullptr);
  RemoveDir(At("alias"), nullptr);
  EXPECT_TRUE(IsFileExist(At("real/f")));
  EXPECT_TRUE(IsFileExist(At("alias")));
}

TEST_F(FileTreeTest, CopyRenameRemove) {
  WriteFile(At("src"), "source bytes");
  WriteFile(At("dst"), "old and longer destination");
  // The destination has 26 bytes and the source 12, so old bytes would remain at the end if the
  // copy did not replace the whole content.
  EXPECT_TRUE(FileCopy(At("dst"), At("src")));  // second onto first
  EXPECT_EQ(ReadFile(At("dst")), "source bytes");
  EXPECT_EQ(ReadFile(At("src")), "source bytes");
  EXPECT_FALSE(FileCopy(At("dst"), At("missing")));

  EXPECT_EQ(RenameFile(At("dst"), At("moved")), 0);
  EXPECT_FALSE(IsFileExist(At("dst")));
  EXPECT_EQ(ReadFile(At("moved")), "source bytes");
  EXPECT_EQ(RenameFile(At("missing"), At("x")), UV_ENOENT);

  EXPECT_EQ(RemoveFile(At("moved")), 0);
  EXPECT_EQ(RemoveFile(At("moved")), UV_ENOENT);
}

TEST_F(FileTreeTest, SizesAndTimes) {
  WriteFile(At("empty"), "");
  WriteFile(At("ten"), "0123456789");
  // A starting value that is no real size, so the 10 below must come from the call. That 10 then
  // serves as the marker for the failing call.
  uint64_t size = 77;
  EXPECT_EQ(GetFileLength(At("ten"), size), 0);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(GetFileLength(At("missing"), size), UV_ENOENT);
  EXPECT_EQ(size, 10u);  // untouched
  // Valid means present and not empty; an empty file and a missing one give the same 0.
  EXPECT_EQ(IsFileValid(At("ten")), 1);
  EXPECT_EQ(IsFileValid(At("empty")), 0);
  EXPECT_EQ(IsFileValid(At("missing")), 0);

  // Beyond 2038: the seconds must not pass through 32 bits.
  const time_t kLate = 5000000000;
  // Cut to 32 bits, 5000000000 would come back as 705032704.
  struct utimbuf times = {kLate, kLate};
  ASSERT_EQ(utime(At("ten").c_str(), &times), 0);
  uint64_t seconds = 1;
  EXPECT_EQ(GetFileModifyTimeAsSeconds(At("ten"), seconds), 0);
  EXPECT_EQ(seconds, static_cast<uint64_t>(kLate));
  EXPECT_EQ(GetFileModifyTimeAsSeconds(At("missing"), seconds), UV_ENOENT);
  EXPECT_EQ(seconds, static_cast<uint64_t>(kLate));
}

TEST_F(FileTreeTest, ReadFileContentReadsOnceIntoTheGivenSize) {
  WriteFile(At("ten"), "0123456789");
  WriteFile(At("empty"), "");
  // The filler byte makes visible which part of the buffer a read has written.
  std::vector<uint8_t> buffer(4, 0xEE);
  EXPECT_EQ(ReadFileContent(At("ten"), 2, buffer), 4);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "2345");
  buffer.assign(4, 0xEE);
  // Two bytes are left from offset 8. The buffer keeps its size and old tail, so a caller must go
  // by the returned count.
  EXPECT_EQ(ReadFileContent(At("ten"), 8, buffer), 2);
  EXPECT_EQ(buffer, std::vector<uint8_t>({'8', '9', 0xEE, 0xEE}));  // not resized
  // End of file gives the same -1 as a failed open, so a caller cannot tell an empty file from a
  // missing one.
  EXPECT_EQ(ReadFileContent(At("ten"), 10, buffer), -1);            // nothing left
  EXPECT_EQ(ReadFileContent(At("empty"), 0, buffer), -1);
  EXPECT_EQ(ReadFileContent(At("missing"), 0, buffer), -1);
}

TEST_F(FileTreeTest, DescriptorsOpenTruncateClose) {
  EXPECT_EQ(CloseFile(-1), -1);
  EXPECT_EQ(OpenFile(At("missing"), UV_FS_O_RDONLY, 0), UV_ENOENT);
  // Zero or more is a descriptor, below zero a libuv error code.
  int fd = OpenFile(At("new"), UV_FS_O_RDWR | UV_FS_O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // The file is new and empty, so this call lengthens it to 100 bytes.
  EXPECT_EQ(TruncateFile(fd, 100), 0);
  EXPECT_EQ(CloseFile(fd), 0);
  uint64_t size = 0;
  GetFileLength(At("new"), size);
  EXPECT_EQ(size, 100u);
  EXPECT_TRUE(ChmodFile(At("new"), 0400));
  EXPECT_TRUE(AccessFile(At("new"), R_OK));
  EXPECT_FALSE(ChmodFile(At("missing"), 0600));
  EXPECT_FALSE(AccessFile(At("missing"), F_OK));
}

TEST_F(FileTreeTest, DescriptorZeroIsAValidDescriptor) {
  // With standard input closed the next open gets descriptor 0 (each test
  // runs in its own process).
  ASSERT_EQ(close(0), 0);
  // A helper that took descriptor 0 for a failed open would answer false here.
  EXPECT_TRUE(CanCreateFile(At("probe")));
  EXPECT_FALSE(IsFileExist(At("probe")));
  EXPECT_TRUE(HasWritePermission(temp_.path()));
  int fd = OpenFile(At("file"), UV_FS_O_RDWR | UV_FS_O_CREAT, 0600);
  // Getting 0 again also shows that the two probes closed their descriptors; otherwise the number
  // would still be taken.
  EXPECT_EQ(fd, 0);
  EXPECT_EQ(CloseFile(fd), 0);
}

TEST_F(FileTreeTest, CanCreateFileNeverDeletesAnExistingFile) {
  WriteFile(At("existing"), "keep me");
  EXPECT_TRUE(CanCreateFile(At("existing")));  // writable, so it could be
  EXPECT_EQ(ReadFile(At("existing")), "keep me");

  // Missing parent directories are made along the way and kept, while the probe file itself is
  // removed.
  EXPECT_TRUE(CanCreateFile(At("made/parents/probe")));
  EXPECT_TRUE(IsFileExist(At("made/parents")));  // the parents stay
  EXPECT_FALSE(IsFileExist(At("made/parents/probe")));

  MakeDir(At("dir"));
  EXPECT_FALSE(CanCreateFile(At("dir")));  // a directory is not a file
}

TEST_F(FileTreeTest, HasWritePermissionLeavesNothingBehind) {
  // The path does not exist beforehand, and the answer must still be true. The empty walk shows
  // that no probe file is left there.
  EXPECT_TRUE(HasWritePermission(At("fresh/dir")));
  EXPECT_TRUE(Walk(At("fresh/dir")).empty());
}

TEST_F(FileTreeTest, ImageSignatureTable) {
  // The label serves as the file name too, so a format has to be found from the content and not
  // from an extension. The targa and cursor rows share their first four bytes and differ from the
  // fifth on, so a short prefix does not settle the format.
  struct Case {
    const char* label;
    std::string head;
    ImageFormat format;
  } cases[] = {
      {"jpeg", Bytes("\xFF\xD8\xFF\xE0\x00\x10JF"), kImageFormatJpeg},
      {"png", Bytes("\x89PNG\r\n\x1a\n"), kImageFormatPng},
      {"gif", Bytes("GIF89a\x01\x00"), kImageFormatGif},
      {"radiance", Bytes("#?RGBE\n\n"), kImageFormatRadiance},
      {"tiff le", Bytes("II*\0\x08\0\0\0"), kImageFormatTiffLittleEndian},
      {"tiff be", Bytes("MM\0*\0\0\0\x08"), kImageFormatTiffByteOrder},
      {"bigtiff le", Bytes("II+\0\x08\0\0\0"), kImageFormatTiffByteOrder},
      {"bmp", Bytes("BM\x36\x00\x0c\x00\x00\x00"), kImageFormatBmp},
      {"pcx", Bytes("\x0a\x05\x01\x08\x00\x00\x00\x00"), kImageFormatPcx},
      {"iff", Bytes("FORM\x00\x00\x00\x10"), kImageFormatIff},
      {"riff", Bytes("RIFF\x10\x00\x00\x00"), kImageFormatRiff},
      {"targa", Bytes("\0\0\x02\0\0\0\0\0"), kImageFormatTarga},
      {"targa 0x10", Bytes("\0\0\x10\0\0\0\0\0"), kImageFormatTargaRle},
      {"icon", Bytes("\0\0\x01\0\x01\0\x20\x20"), kImageFormatIcon},
      {"cursor", Bytes("\0\0\x02\0\x01\0\x20\x20"), kImageFormatCursor},
      {"text", Bytes("plain text file"), kImageFormatUnknown},
      {"short bmp", Bytes("BM\x36\x00\x0c\x00\x00"), kImageFormatUnknown},  // 7 bytes
      {"empty", Bytes(""), kImageFormatUnknown},
  };
  for (const Case& c : cases) {
    WriteFile(At(c.label), c.head);
    EXPECT_EQ(GetImageFileType(At(c.label)), c.format) << c.label;
    // IsImageFile has to agree with the signature: true for any format but the unknown one.
    EXPECT_EQ(IsImageFile(At(c.label)), c.format != kImageFormatUnknown) << c.label;
  }
  EXPECT_EQ(GetImageFileType(At("missing")), kImageFormatUnknown);
}

TEST_F(FileTreeTest, StreamsAddTheirDirection) {
  {
    // The caller passes the append flag alone and the helper adds writing. The block closes the
    // stream, which flushes it before the file is opened again.
    std::ofstream out = CreateOfStream(At("log"), kStreamApp);
    ASSERT_TRUE(out.is_open());
    out << "one\n";
  }
  {
    std::ofstream out = CreateOfStream(At("log"), kStreamApp);
    out << "two\n";
  }
  // Mode 0 still opens for reading. Extraction splits at the line ends, so "one\ntwo\n" gives the
  // two words; without appending, the first would be gone.
  std::ifstream in = CreateIfStream(At("log"), 0);
  ASSERT_TRUE(in.is_open());
  std::string first, second;
  in >> first >> second;
  EXPECT_EQ(first + second, "onetwo");
  EXPECT_FALSE(CreateIfStream(At("missing"), 0).is_open());
  // Opening a stream does not make missing parent directories, unlike CanCreateFile.
  EXPECT_FALSE(CreateOfStream(At("no/such/dir/f"), 0).is_open());
  // The platform's "in" (1) is this library's "app": reading never creates.
  EXPECT_FALSE(CreateIfStream(At("missing"), kStreamIn).is_open());
  EXPECT_FALSE(IsFileExist(At("missing")));
}

}  // namespace
}  // namespace util::file
