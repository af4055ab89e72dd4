// The calling thread's kernel id and name.

#include "platform/current_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

namespace {

std::string CommOf(pid_t tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(CurrentThreadTest, IdNamesTheCallingThreadInProc) {
  EXPECT_EQ(platform::CurrentThreadId(), getpid());  // the test's main thread
  pid_t other = 0;
  std::thread([&] {
    other = platform::CurrentThreadId();
    platform::SetCurrentThreadName("hb.other");
    EXPECT_EQ(CommOf(other), "hb.other");
  }).join();
  EXPECT_NE(other, getpid());
  EXPECT_GT(other, 0);
}

TEST(CurrentThreadTest, SetNameKeepsWhatTheKernelKeeps) {
  std::string seen;
  std::thread([&] {
    platform::SetCurrentThreadName("abcdefghijklmn\xC3\xA9z");
    seen = CommOf(platform::CurrentThreadId());
  }).join();
  EXPECT_EQ(seen, "abcdefghijklmn");
}

TEST(CurrentThreadTest, KernelNameNeverSplitsACharacter) {
  struct Row {
    std::string full, kernel;
  } rows[] = {
      {"", ""},
      {"short", "short"},
      {"exactly15bytes!", "exactly15bytes!"},
      {"sixteen--bytes!!", "sixteen--bytes!"},
      // "é" is two bytes; the 15th byte would be its first half.
      {"abcdefghijklmn\xC3\xA9z", "abcdefghijklmn"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(platform::KernelThreadName(row.full), row.kernel) << row.full;
  }
}

}  // namespace
