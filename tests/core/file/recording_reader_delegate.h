#ifndef TESTS_CORE_FILE_RECORDING_READER_DELEGATE_H_
#define TESTS_CORE_FILE_RECORDING_READER_DELEGATE_H_

// A FileReader::Delegate that writes down what it is told, in order, as
// short lines ("start 5", "data 3", "end 0 "), keeps the bytes and the
// threads it was called on, and lets a test wait for a number of calls.

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/file/file_reader.h"
#include "tests/core/threading/running_looper.h"

namespace hbtest {

class RecordingReaderDelegate : public base::file::FileReader::Delegate {
 public:
  void OnReadStart(base::file::FileReader* reader, uint64_t size) override {
    Record(reader, "start " + std::to_string(size));
  }
  void OnReadData(base::file::FileReader* reader, const uint8_t* data, uint64_t length) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.append(reinterpret_cast<const char*>(data), length);
    }
    Record(reader, "data " + std::to_string(length));
  }
  void OnReadEnd(base::file::FileReader* reader, int32_t code, const char* message) override {
    Record(reader, "end " + std::to_string(code) + " " + message);
  }

  // Called (on the looper, after the line is written down) with each line.
  void set_on_event(std::function<void(base::file::FileReader*, const std::string&)> on_event) {
    on_event_ = std::move(on_event);
  }

  // Waits until at least count lines are written down.
  bool WaitForEvents(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kLongWait, [&] { return events_.size() >= count; });
  }
  bool WaitForEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kLongWait, [&] { return ended_; });
  }

  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::string bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  std::set<long> threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  std::set<base::file::FileReader*> owners() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return owners_;
  }

 private:
  void Record(base::file::FileReader* reader, const std::string& line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(line);
      threads_.insert(syscall(SYS_gettid));
      owners_.insert(reader);
      if (line.rfind("end ", 0) == 0) ended_ = true;
      cv_.notify_all();
    }
    if (on_event_) on_event_(reader, line);
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::string bytes_;
  std::set<long> threads_;
  std::set<base::file::FileReader*> owners_;
  bool ended_ = false;
  std::function<void(base::file::FileReader*, const std::string&)> on_event_;
};

}  // namespace hbtest

#endif  // TESTS_CORE_FILE_RECORDING_READER_DELEGATE_H_
