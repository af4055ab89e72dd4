#include "tests/support/log_capture.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace hbtest {

// Interceptors cannot be removed from the logger, so one is installed per
// process and forwards to whichever capture is alive.
struct CaptureHook {
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static LogCapture*& Current() {
    static LogCapture* current = nullptr;
    return current;
  }
  static void InstallOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
      base::log::AddLogPreInterceptorFunction([](const base::log::LogInfo& info) {
        std::lock_guard<std::mutex> lock(Mutex());
        if (Current() != nullptr) Current()->Record(info);
        return false;
      });
    });
  }
};

LogCapture::LogCapture() {
  CaptureHook::InstallOnce();
  if (base::log::GetLogDir().empty()) {
    static const bool ignored = [] {
      static TempDir* dir = new TempDir("hbtest-log");
      base::log::SetLogDir(dir->path().c_str());
      // The logger outlives the test body and writes into the directory until
      // it closes: close it first, then let the directory go with the
      // process. A forked child leaves the parent's directory alone.
      static const pid_t owner = getpid();
      std::atexit([] {
        if (getpid() != owner) return;
        base::log::UnitializeLogger();
        delete dir;
      });
      return true;
    }();
    (void)ignored;
  }
  std::lock_guard<std::mutex> lock(CaptureHook::Mutex());
  CaptureHook::Current() = this;
}

LogCapture::~LogCapture() {
  std::lock_guard<std::mutex> lock(CaptureHook::Mutex());
  if (CaptureHook::Current() == this) CaptureHook::Current() = nullptr;
}

void LogCapture::Record(const base::log::LogInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(info);
}

std::vector<base::log::LogInfo> LogCapture::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

bool LogCapture::Contains(int level, const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& e : entries_) {
    if (e.level == level && e.message.find(text) != std::string::npos) return true;
  }
  return false;
}

bool LogCapture::Contains(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& e : entries_) {
    if (e.message.find(text) != std::string::npos) return true;
  }
  return false;
}

int LogCapture::Count(int level, const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const auto& e : entries_) {
    if (e.level == level && e.message.find(text) != std::string::npos) ++count;
  }
  return count;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

}  // namespace hbtest
