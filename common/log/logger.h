#ifndef COMMON_LOG_LOGGER_H_
#define COMMON_LOG_LOGGER_H_

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/include/mutex.h"
#include "common/include/thread_annotations.h"
#include "common/log/log.h"
#include "common/log/log_staging.h"
#include "common/log/log_task_queue.h"
#include "common/trace/owning_thread_checker.h"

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

  // Worker thread only (after Uninitialize, the thread that stopped it).
  void Write(LogInfo& info) HB_REQUIRES(worker_thread_);
  void FormatLine(const LogInfo& info, const timespec& now) HB_REQUIRES(worker_thread_);
  // Entries are reused, keeping their strings' capacity, so that a caller
  // allocates nothing that the worker frees (and the reverse).
  LogInfo* TakeEntry();
  void ReturnEntry(LogInfo* info) { ReturnEntries(&info, 1); }
  void ReturnEntries(LogInfo* const* infos, size_t count);
  void RecycleEntry(LogInfo* info) HB_REQUIRES(worker_thread_);
  bool EnsureFile(const timespec& now) HB_REQUIRES(worker_thread_);
  void Rotate(const timespec& now) HB_REQUIRES(worker_thread_);
  void ApplyDir(const std::string& dir, const timespec& now) HB_REQUIRES(worker_thread_);
  void Open(const std::string& path, const timespec& now) HB_REQUIRES(worker_thread_);
  void Close() HB_REQUIRES(worker_thread_);
  void Flush() HB_REQUIRES(worker_thread_);
  void Collect(const std::string& line) HB_REQUIRES(worker_thread_);
  bool OverThreshold() const HB_REQUIRES(worker_thread_);
  const std::string& HourPath(const timespec& now) HB_REQUIRES(worker_thread_);
  void Echo(const LogInfo& info);
  bool Post(LogTaskQueue::Task task);

  // Read by callers without a lock.
  std::atomic<int> level_{7};
  std::atomic<size_t> memory_limit_{10240};
  std::atomic<bool> has_dir_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> has_pre_interceptors_{false};

  // Worker state.
  OwningThreadChecker worker_thread_;
  bool echo_ HB_GUARDED_BY(worker_thread_) = true;
  int fd_ HB_GUARDED_BY(worker_thread_) = -1;
  std::string memory_ HB_GUARDED_BY(worker_thread_);
  std::unique_ptr<LogStagingBuffer> staging_ HB_GUARDED_BY(worker_thread_);
  uint64_t duration_ HB_GUARDED_BY(worker_thread_) = 3600;
  std::string prefix_ HB_GUARDED_BY(worker_thread_) = "hbp";
  std::string current_path_ HB_GUARDED_BY(worker_thread_);
  int64_t retry_at_ HB_GUARDED_BY(worker_thread_) = 0;
  // BeijingHourIndex of hour_path_, -1 when stale.
  long long hour_path_index_ HB_GUARDED_BY(worker_thread_) = -1;
  std::string hour_path_ HB_GUARDED_BY(worker_thread_);
  std::vector<ProcessInterceptor> process_interceptors_ HB_GUARDED_BY(worker_thread_);
  std::string line_ HB_GUARDED_BY(worker_thread_);  // the line being formatted
  long long time_text_second_ HB_GUARDED_BY(worker_thread_) = -1;
  std::string time_text_ HB_GUARDED_BY(worker_thread_);  // GenerateLogTime to the seconds
  std::string process_id_ HB_GUARDED_BY(worker_thread_);
  // The last source path and its file name.
  std::string source_path_ HB_GUARDED_BY(worker_thread_);
  std::string source_name_ HB_GUARDED_BY(worker_thread_);

  Mutex pool_mutex_;
  std::vector<LogInfo*> pool_ HB_GUARDED_BY(pool_mutex_);
  // Entries not yet back in the pool.
  std::vector<LogInfo*> returned_ HB_GUARDED_BY(worker_thread_);

  // The worker's directory; callers read the copy below.
  std::string directory_ HB_GUARDED_BY(worker_thread_);
  // Recursive: a pre-interceptor may log.
  RecursiveMutex mutex_;
  std::string shown_directory_ HB_GUARDED_BY(mutex_);
  std::vector<PreInterceptor> pre_interceptors_ HB_GUARDED_BY(mutex_);

  Mutex uninitialize_mutex_;
  bool closed_ HB_GUARDED_BY(uninitialize_mutex_) = false;

  LogTaskQueue queue_;
};

namespace internal {

// The writer's path into the logger. It takes views, so the writer hands over
// its stream's text without making a std::string of it first; Print copies
// the texts into a reused entry, as it does for PrintLog.
void PrintLogEntry(int level, std::string_view file, int line, std::string_view function,
                   std::string_view message);
// See Logger::WaitForWorker.
bool WaitForLogWorker();

}  // namespace internal
}  // namespace base::log

#endif  // COMMON_LOG_LOGGER_H_
