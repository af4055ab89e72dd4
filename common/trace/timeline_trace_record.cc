#include "common/trace/timeline_trace_record.h"

#include "common/utils/data_stream.h"

namespace base::trace {
namespace {

constexpr uint8_t kRecordVersion = 1;

// Reads through a DataStream while counting the bytes left, so that a count
// larger than the record ends the reading instead of looping over it.
class BoundedReader {
 public:
  explicit BoundedReader(const std::string& bytes)
      : stream_(util::datastream::CreateDataStream()), left_(bytes.size()) {
    stream_->Reset(bytes.data(), bytes.size());
  }

  bool at_end() const { return at_end_; }

  uint8_t ReadUInt8() { return Take(1) ? stream_->ReadUInt8() : 0; }
  int32_t ReadInt32() { return Take(4) ? stream_->ReadInt32() : 0; }
  uint32_t ReadUInt32() { return Take(4) ? stream_->ReadUInt32() : 0; }
  std::string ReadString() {
    if (!Take(4)) return "";
    uint32_t length = stream_->ReadUInt32();
    if (!Take(length)) return "";
    return stream_->ReadBytes(length);
  }

 private:
  bool Take(size_t n) {
    if (at_end_ || n > left_) {
      at_end_ = true;
      return false;
    }
    left_ -= n;
    return true;
  }

  std::shared_ptr<util::datastream::DataStream> stream_;
  size_t left_;
  bool at_end_ = false;
};

void WriteNode(util::datastream::DataStream& out, const TimelineTrace::TraceSessionNode& node) {
  out.WriteUInt8(node.done ? 1 : 0);
  if (!node.done) return;
  out.WriteString(node.name);
  out.WriteInt32(node.status);
  out.WriteUInt32(static_cast<uint32_t>(node.value));
  out.WriteInt32(static_cast<int32_t>(node.extras.size()));
  for (const auto& [key, value] : node.extras) {
    out.WriteString(key);
    out.WriteString(value);
  }
}

void ReadNode(BoundedReader& in, TimelineTrace::TraceSessionNode& node) {
  node.done = in.ReadUInt8() == 1;
  if (!node.done) return;
  node.name = in.ReadString();
  node.status = in.ReadInt32();
  node.value = in.ReadUInt32();
  int32_t count = in.ReadInt32();
  for (int32_t i = 0; i < count && !in.at_end(); ++i) {
    std::string key = in.ReadString();
    std::string value = in.ReadString();
    if (in.at_end()) break;
    node.extras[key] = value;
  }
}

}  // namespace

std::string EncodeTimelineTraceRecord(const TimelineTraceRecord& record) {
  auto out = util::datastream::CreateDataStream();
  out->WriteUInt8(kRecordVersion);
  out->WriteString(record.trace_name);
  out->WriteInt32(static_cast<int32_t>(record.node_names.size()));
  for (const std::string& name : record.node_names) out->WriteString(name);
  for (const auto& node : record.nodes) WriteNode(*out, node);
  auto bytes = out->CopyBuffer();
  return std::string(bytes->begin(), bytes->end());
}

TimelineTraceRecord DecodeTimelineTraceRecord(const std::string& bytes) {
  TimelineTraceRecord record;
  BoundedReader in(bytes);
  if (in.ReadUInt8() != kRecordVersion) return record;
  record.trace_name = in.ReadString();
  int32_t count = in.ReadInt32();
  for (int32_t i = 0; i < count && !in.at_end(); ++i) {
    std::string name = in.ReadString();
    if (in.at_end()) break;
    record.node_names.push_back(std::move(name));
  }
  record.nodes.resize(record.node_names.size());
  for (auto& node : record.nodes) {
    if (in.at_end()) break;
    ReadNode(in, node);
  }
  return record;
}

}  // namespace base::trace
