/*
 * Keeps one process-wide root path behind a mutex and puts it in front of absolute system paths.
 * Readers get a copy, so no reference escapes the lock.
 */
#include "platform/system_root.h"

#include <mutex>

#include "platform/file_descriptor.h"

namespace platform {
namespace {

// Built on first use, so it also works during static initialization.
std::mutex& RootMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& RootValue() {
  static std::string root = "/";
  return root;
}

}  // namespace

void SetSystemRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(RootMutex());
  RootValue() = root.empty() ? "/" : root;
}

std::string SystemRoot() {
  std::lock_guard<std::mutex> lock(RootMutex());
  return RootValue();
}

std::string SystemPath(const std::string& absolute) {
  std::string root = SystemRoot();
  if (root == "/") return absolute;
  // A root "/tmp/tree/" and "/sys/class" join to "/tmp/tree/sys/class", without a doubled slash.
  if (!root.empty() && root.back() == '/') root.pop_back();
  return root + absolute;
}

bool ReadSystemFile(const std::string& absolute, std::string& text) {
  if (!ReadWholeFile(SystemPath(absolute), text)) return false;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return true;
}

}  // namespace platform
