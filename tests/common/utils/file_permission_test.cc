// Permission-denied answers of the file helpers. Root passes every
// permission check, so as root the checks run in a forked child that has
// switched to the unprivileged user "nobody" (65534).

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <uv.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "common/utils/file_util.h"
#include "tests/support/temp_dir.h"

namespace util::file {
namespace {

constexpr uid_t kNobody = 65534;
// Shares the map with the checks' own answers. It has no whitespace, because Parse splits names
// from values there.
constexpr char kSetuidFailed[] = "setuid-failed";

using Answers = std::map<std::string, long long>;
using Checks = std::function<void(Answers&)>;

std::string Serialise(const Answers& answers) {
  std::ostringstream out;
  for (const auto& [name, value] : answers) out << name << ' ' << value << '\n';
  return out.str();
}

// Reading stops at the first pair that does not parse. Empty text, as from a child that died
// before writing, gives an empty map, which then fails the comparison in the test.
Answers Parse(const std::string& text) {
  Answers answers;
  std::istringstream in(text);
  std::string name;
  long long value;
  while (in >> name >> value) answers[name] = value;
  return answers;
}

// The user is switched last: once setuid has given up root, the calls that change groups would be
// refused. The chain stops at the first refusal.
bool DropToNobody() {
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// Runs the checks without root's privileges; an answer kSetuidFailed when
// the switch was refused.
Answers RunUnprivileged(const Checks& checks) {
  Answers answers;
  if (geteuid() != 0) {
    checks(answers);
    return answers;
  }
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {{kSetuidFailed, 1}};
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    if (DropToNobody()) {
      // After the fork this fills the child's own copy of the map, so the answers reach the parent
      // through the pipe alone.
      checks(answers);
    } else {
      answers[kSetuidFailed] = 1;
    }
    std::string text = Serialise(answers);
    ssize_t ignored = write(pipe_fds[1], text.data(), text.size());
    (void)ignored;
    // Ends the child here, so it neither returns into the test as a second test run nor runs the
    // exit handlers inherited from the parent.
    _exit(0);
  }
  // The parent must drop its own write end, or the read loop below would wait for an end of file
  // that cannot come.
  close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, got);
  close(pipe_fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained; the other way round, a child blocked on a full pipe
  // and a waiting parent would hold each other up.
  waitpid(child, &status, 0);
  return Parse(text);
}

class FilePermissionTest : public testing::Test {
 protected:
  void SetUp() override {
    // "nobody" must reach the tree; inside it nobody may write anywhere and
    // the locked directory admits no one (but root).
    ASSERT_EQ(chmod(temp_.path().c_str(), 0755), 0);
    locked_ = temp_.File("locked");
    readonly_ = temp_.File("readonly");
    ASSERT_EQ(mkdir(locked_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(readonly_.c_str(), 0755), 0);
    // The files are written while the directories still admit their owner. Tightening the modes
    // first would lock out an unprivileged owner too.
    hbtest::WriteFile(locked_ + "/secret", "secret");
    hbtest::WriteFile(readonly_ + "/file", "public");
    ASSERT_EQ(chmod((readonly_ + "/file").c_str(), 0444), 0);
    ASSERT_EQ(chmod(locked_.c_str(), 0), 0);
    ASSERT_EQ(chmod(readonly_.c_str(), 0555), 0);
  }
  void TearDown() override {
    // Without these rights an unprivileged owner could not empty the directories and delete the
    // tree.
    chmod(locked_.c_str(), 0700);
    chmod(readonly_.c_str(), 0755);
  }

  hbtest::TempDir temp_;
  std::string locked_, readonly_;
};

TEST_F(FilePermissionTest, DeniedAccessGivesErrorAnswers) {
  const std::string locked = locked_, readonly = readonly_;
  // As root this body runs in the child, where a failed expectation would not reach the parent's
  // test result. It therefore records plain numbers and leaves the judging to the parent.
  Answers answers = RunUnprivileged([&](Answers& out) {
    // The 99 is a marker: "length_untouched" must still show it after the refused length query.
    uint64_t size = 99, seconds = 99;
    std::vector<uint8_t> buffer(4);
    int walked = 0;
    out["exist_locked"] = IsFileExist(locked + "/secret");
    out["length_locked"] = GetFileLength(locked + "/secret", size);
    out["length_untouched"] = size;
    out["mtime_locked"] = GetFileModifyTimeAsSeconds(locked + "/secret", seconds);
    out["open_locked"] = OpenFile(locked + "/secret", UV_FS_O_RDONLY, 0);
    out["read_locked"] = ReadFileContent(locked + "/secret", 0, buffer);
    EnumDir(locked, [&](const std::string&, bool, bool&) { ++walked; });
    out["walked_locked"] = walked;
    out["makedir_readonly"] = MakeDir(readonly + "/new");
    out["write_permission_readonly"] = HasWritePermission(readonly);
    out["can_create_new"] = CanCreateFile(readonly + "/new");
    out["can_create_existing"] = CanCreateFile(readonly + "/file");
    out["remove_readonly"] = RemoveFile(readonly + "/file");
    out["rename_readonly"] = RenameFile(readonly + "/file", readonly + "/moved");
    out["copy_into_readonly"] = FileCopy(readonly + "/copy", readonly + "/file");
    out["access_write"] = AccessFile(readonly + "/file", W_OK);
    out["access_read"] = AccessFile(readonly + "/file", R_OK);
    out["chmod_not_owner"] = ChmodFile(readonly + "/file", 0666);
    // This call leaves no answer in the map; its effect is checked at the end by reading the file.
    RemoveDir(readonly, nullptr);
  });
  if (answers.count(kSetuidFailed) != 0) {
    GTEST_SKIP() << "running as root and could not switch to uid 65534 (nobody), so "
                    "permission-denied answers cannot be observed here";
  }
  // Only root's child is not the owner; an unprivileged owner may chmod.
  const long long chmod_answer = geteuid() == 0 ? 0 : 1;
  // Yes/no helpers answer 0 or 1, others a negative libuv code, and ReadFileContent -1. Comparing
  // whole maps also catches an answer that is absent.
  const Answers expected = {
      {"exist_locked", 0},
      {"length_locked", UV_EACCES},
      {"length_untouched", 99},
      {"mtime_locked", UV_EACCES},
      {"open_locked", UV_EACCES},
      {"read_locked", -1},
      {"walked_locked", 0},
      {"makedir_readonly", 0},
      {"write_permission_readonly", 0},
      {"can_create_new", 0},
      {"can_create_existing", 0},
      {"remove_readonly", UV_EACCES},
      {"rename_readonly", UV_EACCES},
      {"copy_into_readonly", 0},
      {"access_write", 0},
      {"access_read", 1},
      {"chmod_not_owner", chmod_answer},
  };
  EXPECT_EQ(answers, expected);
  // The refused removal left the tree as it was.
  EXPECT_EQ(hbtest::ReadFile(readonly_ + "/file"), "public");
}

}  // namespace
}  // namespace util::file
