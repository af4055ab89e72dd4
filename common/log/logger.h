#ifndef COMMON_LOG_LOGGER_H_
#define COMMON_LOG_LOGGER_H_

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/log/log.h"
#include "common/log/log_staging.h"
#include "common/log/log_task_queue.h"

namespace base::log {

// The process-wide logger behind the base::log functions: created on first
// use, never destroyed. Callers run Print (level and directory test,
// pre-interceptors) on their own thread; everything else runs on the task
// queue's worker: formatting, process interceptors, echo, the hour files and
// the collected text.
class Logger {
 public:
  static Logger& GetInstance();

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Any thread.
  void Print(int level, std::string_view file, int line, std::string_view function,
             std::string_view message);
  int level() const { return level_.load(std::memory_order_relaxed); }
  void SetLevel(int level);
  void SetDir(const char* dir);
  std::string dir();
  void SetPrefix(const char* prefix);
  void SetEcho(bool echo);
  void SetDuration(uint64_t seconds);
  void SetBufferLimit(size_t bytes) { memory_limit_.store(bytes, std::memory_order_relaxed); }
  void AddPreInterceptor(PreInterceptor interceptor);
  void AddProcessInterceptor(ProcessInterceptor interceptor);
  void Uninitialize();
  // Returns once the worker has run every task queued before the call; false
  // when the logger is stopped.
  bool WaitForWorker();

  // Seconds before an hour file that failed to open is tried again.
  static constexpr int64_t kOpenRetrySeconds = 5;

 private:
  Logger();
  ~Logger() = delete;

  // Worker thread only.
  void Write(LogInfo& info);
  void FormatLine(const LogInfo& info, const timespec& now);
  // Entries are reused, keeping their strings' capacity, so that a caller
  // allocates nothing that the worker frees (and the reverse).
  LogInfo* TakeEntry();
  void ReturnEntry(LogInfo* info) { ReturnEntries(&info, 1); }
  void ReturnEntries(LogInfo* const* infos, size_t count);
  void RecycleEntry(LogInfo* info);  // worker
  bool EnsureFile(const timespec& now);
  void Rotate(const timespec& now);
  void ApplyDir(const std::string& dir, const timespec& now);
  void Open(const std::string& path, const timespec& now);
  void Close();
  void Flush();
  void Collect(const std::string& line);
  bool OverThreshold() const;
  const std::string& HourPath(const timespec& now);
  void Echo(const LogInfo& info);
  bool Post(LogTaskQueue::Task task);

  // Read by callers without a lock.
  std::atomic<int> level_{7};
  std::atomic<size_t> memory_limit_{10240};
  std::atomic<bool> has_dir_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> has_pre_interceptors_{false};

  // Worker state.
  bool echo_ = true;
  int fd_ = -1;
  std::string memory_;
  std::unique_ptr<LogStagingBuffer> staging_;
  uint64_t duration_ = 3600;
  std::string prefix_ = "hbp";
  std::string current_path_;
  int64_t retry_at_ = 0;
  long long hour_path_index_ = -1;  // BeijingHourIndex of hour_path_, -1 when stale
  std::string hour_path_;
  std::vector<ProcessInterceptor> process_interceptors_;
  std::string line_;               // the line being formatted
  long long time_text_second_ = -1;
  std::string time_text_;          // GenerateLogTime up to the seconds
  std::string process_id_;
  std::string source_path_;        // last source path and its file name
  std::string source_name_;

  std::mutex pool_mutex_;
  std::vector<LogInfo*> pool_;
  std::vector<LogInfo*> returned_;  // worker: entries not yet back in the pool

  // Guards directory_ (written on the worker) and pre_interceptors_.
  std::recursive_mutex mutex_;
  std::string directory_;
  std::vector<PreInterceptor> pre_interceptors_;

  std::mutex uninitialize_mutex_;
  bool closed_ = false;

  LogTaskQueue queue_;
};

namespace internal {

// The writer's path into the logger: moves the texts instead of copying.
void PrintLogEntry(int level, std::string_view file, int line, std::string_view function,
                   std::string_view message);
// See Logger::WaitForWorker.
bool WaitForLogWorker();

}  // namespace internal
}  // namespace base::log

#endif  // COMMON_LOG_LOGGER_H_
