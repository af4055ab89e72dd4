/*
 * Records the progress of one trace and either reports it or saves it for later. LogNode fills the
 * named node, clears those after it and asks CompleteIfDone whether the trace has ended. A
 * finished trace drops its store and directory and starts over; an unfinished one is encoded and
 * written by SaveTimelineTrace.
 */
#include "common/trace/timeline_trace_impl.h"

#include "common/log/logging.h"
#include "common/utils/crypto_util.h"
#include "common/utils/file_util.h"
#include "common/utils/time_util.h"

namespace base::trace {
namespace {

constexpr char kContentKey[] = "content";
// Limits the Base64 text, not the record: 1,536 bytes encode to 2,048 characters and fit, while
// 1,537 bytes need 2,052 and are refused.
constexpr size_t kMaxContentLength = 2048;

}  // namespace

TimelineTraceImpl::TimelineTraceImpl(const std::string& trace_name, const std::string& trace_dir,
                                     const std::string& store_path,
                                     const std::vector<std::string>& node_names,
                                     std::shared_ptr<TimelineTrace::TraceCallback> callback)
    : trace_dir_(trace_dir),
      store_path_(store_path),
      trace_name_(trace_name),
      node_names_(node_names),
      nodes_(node_names.size()),
      callback_(std::move(callback)) {
  // If a name is listed twice, the later position wins.
  for (size_t i = 0; i < node_names_.size(); ++i) node_index_[node_names_[i]] = static_cast<int>(i);
}

TimelineTraceImpl::~TimelineTraceImpl() = default;

pkv::PKVVersionConfig TimelineTraceImpl::StoreConfig() {
  return pkv::PKVVersionConfig::ClearIncompatibleVersionData(1);
}

void TimelineTraceImpl::LogNode(const std::string& node_name, int err,
                                std::map<std::string, std::string> extras) {
  HB_LOG_INFO << "[" << trace_name_ << "] insert node_name[" << node_name << "], err[" << err
              << "]";
  auto found = node_index_.find(node_name);
  if (found == node_index_.end()) {
    HB_LOG_FAULT << "node: " << node_name << " not exit";
    return;
  }
  auto position = static_cast<size_t>(found->second);
  // A skipped node is only logged, once, for the first gap; the new node is still recorded.
  for (size_t i = 0; i < position; ++i) {
    if (!nodes_[i].done) {
      HB_LOG_INFO << "node: " << node_name << " index:" << position;
      break;
    }
  }
  Node& node = nodes_[position];
  node.name = node_name;
  node.done = true;
  node.extras = std::move(extras);
  node.err = err;
  node.time = util::time::GetTimestampMsec();
  if (position > 0) node.value = 0;
  node.status = err != 0 ? 2 : 1;
  // Logging an earlier node again restarts the trace from there: with dns, connect, auth, a second
  // dns clears connect and auth.
  ResetNodesFrom(position + 1);
  if (CompleteIfDone()) {
    // The store is released before its directory is removed, and the nodes are cleared so that the
    // same session can be logged again.
    store_.reset();
    ResetNodesFrom(0);
    if (!trace_dir_.empty()) util::file::RemoveDir(trace_dir_, nullptr);
  } else {
    SaveTimelineTrace();
  }
}

void TimelineTraceImpl::ResetNodesFrom(size_t position) {
  for (size_t i = position; i < nodes_.size(); ++i) {
    Node& node = nodes_[i];
    node.done = false;
    node.extras.clear();
    node.time = 0;
    node.value = 0;
    node.err = 0;
    node.status = 0;
  }
}

// A finished trace reports itself. The last node being done finishes it
// whether or not there is a callback, so a trace made before Init starts
// over like any other instead of saving a finished record forever.
bool TimelineTraceImpl::CompleteIfDone() {
  if (nodes_.empty()) return false;
  bool has_callback = callback_ && *callback_;
  if (nodes_.back().done) {
    if (has_callback) (*callback_)(trace_name_, Node(), nodes_);
    return true;
  }
  // An error ends the trace at once and LogNode then clears the nodes, so the error found here
  // belongs to the node just logged.
  for (const Node& node : nodes_) {
    if (node.err == 0) continue;
    if (has_callback) {
      Node summary;
      summary.err = node.err;
      (*callback_)(trace_name_, summary, nodes_);
    }
    return true;
  }
  return false;
}

TimelineTraceRecord TimelineTraceImpl::MakeRecord() const {
  return TimelineTraceRecord{trace_name_, node_names_, nodes_};
}

void TimelineTraceImpl::SaveTimelineTrace() {
  // The store is opened on the first unfinished save, so a trace that ends with its first logged
  // node creates none. After a finished trace has removed the directory, this makes it again.
  if (!store_) {
    util::file::EnsureDirExist(util::file::GetParentDir(store_path_));
    store_ = pkv::PKV::Create(store_path_, StoreConfig());
  }
  std::string text = util::crypto::Encode64(EncodeTimelineTraceRecord(MakeRecord()));
  // An oversized record is not written, so the store keeps the one saved before it.
  if (text.size() > kMaxContentLength) {
    HB_LOG_FAULT << "data len:" << text.size();
    return;
  }
  store_->SetString(kContentKey, text, pkv::kString2048);
}

}  // namespace base::trace
