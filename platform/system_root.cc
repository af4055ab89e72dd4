#include "platform/system_root.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {
namespace {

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
  if (!root.empty() && root.back() == '/') root.pop_back();
  return root + absolute;
}

bool ReadSystemFile(const std::string& absolute, std::string& text) {
  std::ifstream in(SystemPath(absolute), std::ios::binary);
  if (!in.is_open()) return false;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return false;
  text = out.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return true;
}

}  // namespace platform
