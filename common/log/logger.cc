#include "common/log/logger.h"

#include <unistd.h>
#include <uv.h>

#include <cstdio>
#include <future>
#include <utility>

#include "common/log/brief_mutex_lock.h"
#include "common/log/log_format.h"
#include "common/utils/file_util.h"
#include "common/utils/time_source.h"
#include "platform/current_thread.h"
#include "platform/debug_output.h"
#include "platform/exclusive_open.h"
#include "platform/file_descriptor.h"

namespace base::log {
namespace {

const std::string& CurrentThreadIdText() {
  thread_local const std::string id =
      std::to_string(static_cast<long>(platform::CurrentThreadId()));
  return id;
}

// Opens for appending and reading, created 0600, denying other writers while
// it is open. -1 on failure, a refused lock included.
int OpenDenyingWriters(const std::string& path) {
  int fd = platform::OpenFileExclusive(path, UV_FS_O_RDWR | UV_FS_O_APPEND | UV_FS_O_CREAT, 0600);
  return fd < 0 ? -1 : fd;
}

}  // namespace

Logger& Logger::GetInstance() {
  static Logger* logger = new Logger();
  return *logger;
}

Logger::Logger() = default;

bool Logger::Post(LogTaskQueue::Task task) { return queue_.Post(std::move(task)); }

void Logger::Print(int level, std::string_view file, int line, std::string_view function,
                   std::string_view message) {
  if (level < 1 || level > 7) return;
  if (!has_dir_.load(std::memory_order_acquire) || level > level_.load(std::memory_order_relaxed))
    return;
  if (stopped_.load(std::memory_order_relaxed)) return;
  // The logger's own file handling (the staging file's mapping logs) does
  // not log into the files it is handling.
  if (queue_.IsWorkerThread()) return;
  LogInfo* info = TakeEntry();
  info->file.assign(file);
  info->line = line;
  info->function.assign(function);
  info->message.assign(message);
  info->level_name.assign(LevelName(level));
  info->thread_id.assign(CurrentThreadIdText());
  info->level = level;
  bool dropped = false;
  if (has_pre_interceptors_.load(std::memory_order_acquire)) {
    MutexLock lock(mutex_);
    for (const PreInterceptor& interceptor : pre_interceptors_) {
      if (interceptor(*info)) {
        dropped = true;
        break;
      }
    }
  }
  if (dropped || !Post([this, info] {
        worker_thread_.Check();
        Write(*info);
        RecycleEntry(info);
      })) {
    ReturnEntry(info);
  }
}

LogInfo* Logger::TakeEntry() {
  {
    BriefMutexLock lock(pool_mutex_);
    if (!pool_.empty()) {
      LogInfo* info = pool_.back();
      pool_.pop_back();
      return info;
    }
  }
  return new LogInfo();
}

void Logger::RecycleEntry(LogInfo* info) {
  // Back to the pool in groups, so the worker seldom takes the pool's lock.
  constexpr size_t kGroup = 32;
  returned_.push_back(info);
  if (returned_.size() < kGroup) return;
  ReturnEntries(returned_.data(), returned_.size());
  returned_.clear();
}

void Logger::ReturnEntries(LogInfo* const* infos, size_t count) {
  constexpr size_t kMaxPooled = 4096;
  constexpr size_t kMaxKeptMessage = 4096;
  std::vector<LogInfo*> surplus;
  {
    BriefMutexLock lock(pool_mutex_);
    for (size_t i = 0; i < count; ++i) {
      if (pool_.size() < kMaxPooled && infos[i]->message.capacity() <= kMaxKeptMessage) {
        pool_.push_back(infos[i]);
      } else {
        surplus.push_back(infos[i]);
      }
    }
  }
  for (LogInfo* info : surplus) delete info;
}

void Logger::SetLevel(int level) {
  if (level < 1 || level > 7) return;
  Post([this, level] { level_.store(level, std::memory_order_relaxed); });
}

void Logger::SetDir(const char* dir) {
  if (dir == nullptr) return;
  std::string text(dir);
  // Entries logged after this call returns pass the caller-side test and are
  // queued behind the change, so none of them is lost to the race with the
  // worker.
  MutexLock lock(mutex_);
  has_dir_.store(!text.empty(), std::memory_order_release);
  Post([this, text = std::move(text)] {
    worker_thread_.Check();
    ApplyDir(text, util::time::internal::WallNow());
  });
}

std::string Logger::dir() {
  MutexLock lock(mutex_);
  return shown_directory_;
}

void Logger::SetPrefix(const char* prefix) {
  if (prefix == nullptr) return;
  Post([this, text = std::string(prefix)] {
    worker_thread_.Check();
    prefix_ = text;
    hour_path_index_ = -1;
  });
}

void Logger::SetEcho(bool echo) {
  Post([this, echo] {
    worker_thread_.Check();
    echo_ = echo;
  });
}

void Logger::SetDuration(uint64_t seconds) {
  Post([this, seconds] {
    worker_thread_.Check();
    duration_ = seconds;
  });
}

void Logger::AddPreInterceptor(PreInterceptor interceptor) {
  MutexLock lock(mutex_);
  pre_interceptors_.push_back(std::move(interceptor));
  has_pre_interceptors_.store(true, std::memory_order_release);
}

void Logger::AddProcessInterceptor(ProcessInterceptor interceptor) {
  Post([this, interceptor = std::move(interceptor)]() mutable {
    worker_thread_.Check();
    process_interceptors_.push_back(std::move(interceptor));
  });
}

void Logger::Uninitialize() {
  // The worker cannot join itself (an interceptor calling this): refused.
  if (queue_.IsWorkerThread()) return;
  {
    MutexLock lock(mutex_);
    pre_interceptors_.clear();
    has_pre_interceptors_.store(false, std::memory_order_release);
  }
  stopped_.store(true, std::memory_order_relaxed);
  // The worker runs every entry queued before the stop, then ends; after the
  // join its state belongs to this thread.
  queue_.Stop();
  MutexLock lock(uninitialize_mutex_);
  if (closed_) return;
  closed_ = true;
  worker_thread_.Detach();
  worker_thread_.Check();
  Close();
}

bool Logger::WaitForWorker() {
  if (queue_.IsWorkerThread()) return false;
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ran = done->get_future();
  if (!Post([done] { done->set_value(); })) return false;
  ran.wait();
  return true;
}

void Logger::Write(LogInfo& info) {
  // One reading of the wall clock stamps the line and picks its hour file.
  const timespec now = util::time::internal::WallNow();
  if (!EnsureFile(now)) return;
  line_.clear();
  for (const ProcessInterceptor& interceptor : process_interceptors_) {
    if (interceptor(info, line_)) return;
  }
  if (line_.empty()) FormatLine(info, now);
  // The entry's old text buffer becomes the next line's.
  info.message.swap(line_);
  if (echo_) Echo(info);
  Rotate(now);
  Collect(info.message);
  if (fd_ >= 0 && (info.level == 1 || OverThreshold())) Flush();
}

void Logger::FormatLine(const LogInfo& info, const timespec& now) {
  if (now.tv_sec != time_text_second_) {
    time_text_ = internal::GenerateLogTime(now);
    time_text_.resize(time_text_.size() - 4);  // without ".mmm"
    time_text_second_ = now.tv_sec;
  }
  if (process_id_.empty()) process_id_ = GenerateLogProcessId();
  if (info.file != source_path_) {
    source_path_ = info.file;
    source_name_ = internal::SourceFileName(info.file);
  }
  internal::AppendLogLine(info, time_text_, static_cast<unsigned>(now.tv_nsec / 1000000),
                          process_id_, source_name_, line_);
}

bool Logger::EnsureFile(const timespec& now) {
  if (fd_ >= 0) return true;
  if (directory_.empty()) return false;
  // A file that failed to open is tried again at the next hour or after a
  // short back-off, not only when the directory changes.
  const std::string& path = HourPath(now);
  if (path == current_path_ && now.tv_sec < retry_at_) return false;
  Open(path, now);
  return fd_ >= 0;
}

void Logger::Rotate(const timespec& now) {
  const std::string& path = HourPath(now);
  if (current_path_.empty() || path != current_path_) Close();
  if (fd_ < 0) Open(path, now);
}

void Logger::ApplyDir(const std::string& dir, const timespec& now) {
  if (!directory_.empty() && directory_ == dir) return;
  directory_ = dir;
  {
    MutexLock lock(mutex_);
    shown_directory_ = dir;
  }
  hour_path_index_ = -1;
  Close();
  Open(HourPath(now), now);
}

void Logger::Open(const std::string& path, const timespec& now) {
  if (directory_.empty() || fd_ >= 0) return;
  current_path_ = path;
  fd_ = OpenDenyingWriters(path);
  if (fd_ < 0) retry_at_ = now.tv_sec + kOpenRetrySeconds;
  // The staging buffer is kept even without an hour file: its text waits for
  // the next file that opens.
  if (staging_ == nullptr) staging_ = OpenLogStagingBuffer(directory_, prefix_, path);
}

void Logger::Close() {
  if (fd_ >= 0) {
    Flush();
    ::close(fd_);
    fd_ = -1;
  }
  if (staging_ != nullptr) {
    staging_->Close();
    staging_.reset();
  }
  std::string().swap(memory_);
}

void Logger::Flush() {
  if (fd_ < 0) return;
  if (staging_ != nullptr) {
    // A failed write is not reported; the text is dropped as after a write.
    platform::WriteFully(fd_, staging_->Contents());
    staging_->Reset();
  } else {
    platform::WriteFully(fd_, memory_);
    std::string().swap(memory_);
  }
}

void Logger::Collect(const std::string& line) {
  if (staging_ != nullptr) {
    // A line that does not fit is never cut while the hour file is open:
    // write out what is staged first, and send a line larger than the whole
    // buffer to the file directly.
    if (line.size() > staging_->Free() && fd_ >= 0) {
      Flush();
      if (line.size() > staging_->Free()) {
        platform::WriteFully(fd_, line);
        return;
      }
    }
    staging_->Append(line);
  } else {
    memory_ += line;
  }
}

bool Logger::OverThreshold() const {
  if (staging_ != nullptr) return staging_->Used() > staging_->Threshold();
  return memory_.size() > memory_limit_.load(std::memory_order_relaxed);
}

const std::string& Logger::HourPath(const timespec& now) {
  long long index = internal::BeijingHourIndex(now);
  if (index != hour_path_index_) {
    hour_path_ = util::file::MakeFilePath(directory_, internal::HourFileName(prefix_, now));
    hour_path_index_ = index;
  }
  return hour_path_;
}

void Logger::Echo(const LogInfo& info) {
  std::fwrite(info.message.data(), 1, info.message.size(), stdout);
  if (::platform::HasDebugOutputSink()) {
    ::platform::OutputDebugText(info.file + "(" + std::to_string(info.line) + "): " + info.message);
  }
}

namespace internal {

void PrintLogEntry(int level, std::string_view file, int line, std::string_view function,
                   std::string_view message) {
  Logger::GetInstance().Print(level, file, line, function, message);
}

bool WaitForLogWorker() { return Logger::GetInstance().WaitForWorker(); }

}  // namespace internal
}  // namespace base::log
