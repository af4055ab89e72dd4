/*
 * Runs the system helpers against a controlled machine: a directory tree serves as registry or
 * system root, the OS version is set by call, and a script placed first in PATH receives what Open
 * launches. These settings are process-wide, so tests put them back or set them afresh. The
 * restart test has this same binary started again; the child is caught by a static initializer,
 * writes down what it was given and exits, while the parent polls for that file. The monitor tests
 * cross threads and share a counter guarded by a mutex.
 */
#include "common/utils/system_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/utils/device_info_util.h"
#include "platform/clipboard.h"
#include "platform/os_version.h"
#include "platform/registry.h"
#include "platform/system_root.h"
#include "platform/thread_quit.h"
#include "tests/support/fixture_tree.h"

namespace {

// When this binary is started again by Reboot it records its command line
// and whether descriptor 100 (left open by the test) was inherited, then ends
// before any test runs.
const bool kRecordedRestart = [] {
  const char* record = std::getenv("HB_RESTART_RECORD");
  if (record == nullptr) return false;
  // A static initializer receives no argv, so the arguments are read from /proc, where each one
  // ends with a NUL byte.
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  // The variable is inherited by any child, so the argument is checked too; a start without it
  // goes on as a normal test run.
  if (args.find("--ppid=") == std::string::npos) return false;
  std::ofstream out(std::string(record) + ".tmp", std::ios::binary);
  out << args << "|fd100=" << (fcntl(100, F_GETFD) != -1 ? "open" : "closed");
  // Closing flushes the text before the rename publishes it. The reader polls for the final name
  // and so cannot see a half-written record.
  out.close();
  std::rename((std::string(record) + ".tmp").c_str(), record);
  // Leaves at once, without static destructors or exit handlers, while main has not yet begun.
  _exit(0);
}();

// Reports only that the file exists. Its content is complete because both writers here finish a
// .tmp file first and then rename it.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 3000; ++i) {  // up to 30 s on a loaded machine
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

namespace util::system {
namespace {

constexpr char kCamera[] =
    "HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/CapabilityAccessManager/"
    "ConsentStore/webcam";
constexpr char kCameraFallback[] =
    "HKEY_CURRENT_USER/SOFTWARE/Microsoft/Windows/CurrentVersion/DeviceAccess/Global/"
    "{E5323777-F976-4f5b-9B55-B94699C46E44}";
constexpr char kMicrophone[] =
    "HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/CapabilityAccessManager/"
    "ConsentStore/microphone";

// The version is set before each test, so one that lowers it does not affect the next test of this
// fixture. The registry root is reset in TearDown, while tree_ still exists.
class RegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::registry::SetRoot(tree_.root());
    platform::SetOsVersion(10, 0, 0);
  }
  void TearDown() override { platform::registry::SetRoot(""); }
  hbtest::FixtureTree tree_;
};

// A denial in either consent value is enough, in any letter case, but the whole word must match:
// "denyx" still allows. With no key at all, access is allowed.
TEST_F(RegistryFixture, ConsentTable) {
  struct Case {
    const char* consent;      // null: consent key missing
    const char* nonpackaged;  // null: sub-key missing
    const char* fallback;     // null: fallback key missing
    bool accessible;
  } cases[] = {
      {"Deny", nullptr, nullptr, false}, {"deny", "Allow", nullptr, false},
      {"Allow", "DENY", nullptr, false}, {"Allow", "Allow", nullptr, true},
      {"Allow", nullptr, "deny", true},  // the fallback is read only without the consent key
      {nullptr, nullptr, "Deny", false}, {nullptr, nullptr, "Allow", true},
      {nullptr, nullptr, nullptr, true}, {"denyx", nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    // Null means a missing key, so whatever the previous row stored has to go first.
    tree_.Remove("HKEY_CURRENT_USER");
    if (c.consent) tree_.Put(std::string(kCamera) + "/value", c.consent);
    if (c.nonpackaged) tree_.Put(std::string(kCamera) + "/NonPackaged/Value", c.nonpackaged);
    if (c.fallback) tree_.Put(std::string(kCameraFallback) + "/value", c.fallback);
    EXPECT_EQ(IsCameraAccessible(false), c.accessible)
        << (c.consent ? c.consent : "-") << " " << (c.nonpackaged ? c.nonpackaged : "-") << " "
        << (c.fallback ? c.fallback : "-");
  }
  // The last row left the camera accessible, so this refusal can only come from the microphone's
  // own key.
  tree_.Put(std::string(kMicrophone) + "/value", "Deny");
  EXPECT_FALSE(IsMicAccessible(true));
}

TEST_F(RegistryFixture, ConsentBeforeWindows10IsAlwaysAllowed) {
  tree_.Put(std::string(kCamera) + "/value", "Deny");
  platform::SetOsVersion(6, 1, 1);
  EXPECT_TRUE(IsCameraAccessible(false));
}

// Receives the monitor's callback through a plain function pointer and a void pointer context. It
// must outlive the running monitor, and calls may be touched only with the mutex held, as the
// callback comes from the watcher thread.
struct CallbackCounter {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  static void OnChange(void* context) {
    auto* self = static_cast<CallbackCounter*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    ++self->calls;
    self->changed.notify_all();
  }
};

// Start refuses a null callback, a version before 10 and a second start while running. Stop
// succeeds even when nothing runs, so it can be repeated.
TEST_F(RegistryFixture, DeviceMonitorStartRules) {
  auto monitor = CreateDeviceMonitor();
  CallbackCounter counter;
  EXPECT_FALSE(monitor->Start(nullptr, &counter));
  EXPECT_TRUE(monitor->Stop());
  platform::SetOsVersion(6, 1, 1);
  EXPECT_FALSE(monitor->Start(&CallbackCounter::OnChange, &counter));
  platform::SetOsVersion(10, 0, 0);
  tree_.Put(std::string(kCamera) + "/value", "Allow");
  EXPECT_TRUE(monitor->Start(&CallbackCounter::OnChange, &counter));
  EXPECT_FALSE(monitor->Start(&CallbackCounter::OnChange, &counter));  // already running
  EXPECT_TRUE(monitor->Stop());
  EXPECT_TRUE(monitor->Stop());
}

TEST_F(RegistryFixture, DeviceMonitorReportsAChangedValue) {
  tree_.Put(std::string(kCamera) + "/value", "Allow");
  auto monitor = CreateDeviceMonitor();
  CallbackCounter counter;
  ASSERT_TRUE(monitor->Start(&CallbackCounter::OnChange, &counter));
  // The watches are armed on the watcher thread; keep changing the value
  // until a report arrives.
  std::unique_lock<std::mutex> lock(counter.mutex);
  // At most 300 waits of 100 ms, about 30 s. The first write is "Deny" over the stored "Allow" and
  // later ones alternate, so every write is a real change.
  for (int i = 0; i < 300 && counter.calls == 0; ++i) {
    // The callback needs this mutex, so it is not held during the write. The predicate below
    // catches a call that arrives before the wait begins.
    lock.unlock();
    tree_.Put(std::string(kCamera) + "/value", i % 2 ? "Allow" : "Deny");
    lock.lock();
    counter.changed.wait_for(lock, std::chrono::milliseconds(100),
                             [&] { return counter.calls > 0; });
  }
  EXPECT_GT(counter.calls, 0);
  // Must come before the reset: a callback blocked on this mutex could never finish, and joining
  // its thread would hang.
  lock.unlock();
  // The counter is declared after the monitor and would be destroyed first, so the watcher has to
  // end here, while its context is still alive.
  monitor.reset();  // joins the watcher
}

TEST(SystemUtilTest, ClipboardHoldsUtf16) {
  platform::clipboard::Clear();
  // Copying empty text must store an empty string, not leave the clipboard without text; the Clear
  // before it rules out a leftover value.
  CopyStringToPasteboard("");
  ASSERT_TRUE(platform::clipboard::GetUnicodeText().has_value());
  EXPECT_EQ(*platform::clipboard::GetUnicodeText(), u"");
  // Characters of 1, 2, 3 and 4 UTF-8 bytes; the last becomes a surrogate pair, so 10 bytes turn
  // into 5 UTF-16 units.
  CopyStringToPasteboard("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(*platform::clipboard::GetUnicodeText(), u"a\u00e9\u20ac\U0001F600");
}

TEST(SystemUtilTest, ProcessTests) {
  // The test's own process is the one program certain to be running. Its upper-case name must not
  // be found, as names are compared with case.
  std::string exe = util::deviceinfo::GetProcessName();
  std::string name = exe.substr(exe.rfind('/') + 1);
  EXPECT_TRUE(IsAppRunning(name));
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(IsAppRunning(upper));
  EXPECT_FALSE(IsAppRunning("no-such-program-anywhere"));
  EXPECT_FALSE(IsMutexExist("Global\\anything"));
  EXPECT_FALSE(GetSysUserName().empty());
}

TEST(SystemUtilTest, DebuggerFromTracerPid) {
  hbtest::FixtureTree tree;
  // Redirects the lookup of proc/self/status into the tree. A nonzero TracerPid such as 4321 means
  // a tracer is attached, and 0 means none.
  platform::SetSystemRoot(tree.root());
  tree.Put("proc/self/status", "Name:\tx\nTracerPid:\t4321\n");
  EXPECT_TRUE(IsDebuggerConnected());
  tree.Put("proc/self/status", "Name:\tx\nTracerPid:\t0\n");
  EXPECT_FALSE(IsDebuggerConnected());
  platform::SetSystemRoot("/");
}

TEST(SystemUtilTest, OpenPassesShellTextAsOneArgument) {
  hbtest::TempDir dir;
  std::string record = dir.File("args");
  std::string marker = dir.File("injected");
  // This replacement xdg-open prints each argument on its own line, so text split into several
  // arguments would show up as extra lines in the record.
  hbtest::WriteFile(dir.File("xdg-open"),
                    "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + record +
                        ".tmp\nmv " + record + ".tmp " + record + "\n");
  chmod(dir.File("xdg-open").c_str(), 0700);
  std::string old_path = std::getenv("PATH");
  setenv("PATH", (dir.path() + ":" + old_path).c_str(), 1);

  // Three shell forms, a semicolon, $( ) and backquotes, would each create the marker file if a
  // shell interpreted the text.
  std::string hostile = "a b; touch " + marker + " $(touch " + marker + ") `touch " + marker + "`";
  Open(hostile);
  ASSERT_TRUE(WaitForFile(record));
  EXPECT_EQ(hbtest::ReadFile(record), hostile + "\n");
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  setenv("PATH", old_path.c_str(), 1);
}

TEST(SystemUtilTest, RebootStartsTheHostWithPpidAndPostsQuit) {
  hbtest::TempDir dir;
  std::string record = dir.File("restart");
  setenv("HB_RESTART_RECORD", record.c_str(), 1);
  int inherited = open("/dev/null", O_RDONLY);  // no O_CLOEXEC: must still not reach the child
  ASSERT_GE(inherited, 0);
  // Gives the child a fixed number to probe. A descriptor made by dup2 has close-on-exec off, so
  // exec alone would not close it.
  ASSERT_EQ(dup2(inherited, 100), 100);

  Reboot();
  int code = -1;
  // Reboot posts a quit message and returns, so this process lives on to check the child. Starting
  // code at -1 shows that the 0 came from the message.
  EXPECT_TRUE(platform::TakeQuitMessage(code));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(WaitForFile(record));
  std::string exe = util::deviceinfo::GetProcessName();
  // The child's command line is the bare program name and the parent's pid, each ended by a NUL;
  // the NULs are built separately because a literal would stop at them.
  std::string expected = exe.substr(exe.rfind('/') + 1) + std::string(1, '\0') +
                         "--ppid=" + std::to_string(getpid()) + std::string(1, '\0') +
                         "|fd100=closed";
  EXPECT_EQ(hbtest::ReadFile(record), expected);
  unsetenv("HB_RESTART_RECORD");
  close(100);
  close(inherited);
}

TEST(SystemUtilTest, TerminateEndsWithTheCode) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // Terminate ends the calling process, so it runs in a forked child and the parent reads the exit
  // code, which is defined only after a normal exit.
  if (child == 0) Terminate(7);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace util::system
