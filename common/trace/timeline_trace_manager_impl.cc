#include "common/trace/timeline_trace_manager_impl.h"

#include <sys/stat.h>
#include <uv.h>

#include "common/log/logging.h"
#include "common/utils/crypto_util.h"
#include "common/utils/file_util.h"
#include "platform/exclusive_open.h"

namespace base::trace {
namespace {

bool IsRealDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Another process (or another store object here) holds the store's files.
bool IsStoreLocked(const std::string& store_path) {
  int fd = platform::OpenFileExclusive(pkv::PKV::GetKeyFilePath(store_path), UV_FS_O_RDONLY, 0);
  if (fd < 0) return fd == UV_EBUSY;
  util::file::CloseFile(fd);  // releases the probe's own lock
  return false;
}

bool StoreFilesExist(const std::string& store_path) {
  return util::file::IsFileExist(pkv::PKV::GetKeyFilePath(store_path)) ||
         util::file::IsFileExist(pkv::PKV::GetValueFilePath(store_path));
}

}  // namespace

bool IsSafeTraceName(const std::string& name) {
  if (name.empty() || name.back() == '.') return false;  // ".", ".." and "a." too
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

TimelineTrace* TimelineTrace::GetInstance() {
  static TimelineTrace* const instance = new TimelineTraceManagerImpl();
  return instance;
}

TimelineTraceManagerImpl::TimelineTraceManagerImpl() = default;

TimelineTraceManagerImpl::~TimelineTraceManagerImpl() = default;

bool TimelineTraceManagerImpl::Init(const std::string& directory, TraceCallback callback) {
  if (initialized_) return true;
  initialized_ = true;
  directory_ = directory;
  util::file::MakeDir(directory_);
  callback_ = std::make_shared<TraceCallback>(std::move(callback));
  std::vector<std::string> leftovers;
  util::file::EnumDir(directory_, [&leftovers](const std::string& path, bool is_file, bool&) {
    if (!is_file) leftovers.push_back(path);
  });
  for (const std::string& path : leftovers) ReportLeftover(path);
  return true;
}

// Only a real directory with a plain trace name counts; a store that someone
// else holds is left for its owner.
void TimelineTraceManagerImpl::ReportLeftover(const std::string& entry_path) {
  // The entry's own name as the system has it: GetFileFullName would drop
  // a trailing '.' and split at '\\'.
  std::string name = entry_path.substr(entry_path.rfind('/') + 1);
  if (!IsSafeTraceName(name) || !IsRealDirectory(entry_path)) return;
  std::string store_path = util::file::MakeFilePath(entry_path, name);
  if (StoreFilesExist(store_path)) {
    if (IsStoreLocked(store_path)) return;
    std::string content =
        pkv::PKV::Create(store_path, TimelineTraceImpl::StoreConfig())->GetString("content", "");
    if (!content.empty()) {
      TimelineTraceRecord record = DecodeTimelineTraceRecord(util::crypto::Decode64(content));
      if (*callback_)
        (*callback_)(record.trace_name, TimelineTrace::TraceSessionNode(), record.nodes);
    }
  }
  util::file::RemoveDir(entry_path, nullptr);
}

std::shared_ptr<TimelineTraceSession> TimelineTraceManagerImpl::CreateTimelineTrace(
    const std::string& trace_name, const std::vector<std::string>& node_names) {
  if (!IsSafeTraceName(trace_name)) {
    HB_LOG_FAULT << "timeline trace name refused:" << trace_name;
    return nullptr;
  }
  if (traces_.count(trace_name) != 0) {
    HB_LOG_FAULT << "timeline trace exist";
    return nullptr;
  }
  std::string trace_dir = util::file::MakeChildDirPath(directory_, trace_name);
  util::file::MakeDir(trace_dir);
  std::string store_path = util::file::MakeFilePath(trace_dir, trace_name);
  auto trace =
      std::make_shared<TimelineTraceImpl>(trace_name, trace_dir, store_path, node_names, callback_);
  traces_[trace_name] = trace;
  return trace;
}

// The trace's record stays on disk: the next process's Init reports it.
void TimelineTraceManagerImpl::RemoveTimelineTrace(const std::string& trace_name) {
  traces_.erase(trace_name);
}

std::shared_ptr<TimelineTraceSession> TimelineTraceManagerImpl::GetTimelineTrace(
    const std::string& trace_name) {
  auto found = traces_.find(trace_name);
  if (found != traces_.end()) return found->second;
  static const std::shared_ptr<TimelineTraceSession> empty =
      std::make_shared<EmptyTimelineTraceImpl>();
  return empty;
}

}  // namespace base::trace
