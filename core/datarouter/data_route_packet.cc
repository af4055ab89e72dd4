#include "core/datarouter/data_route_packet.h"

#include <atomic>
#include <utility>

namespace base::datarouter {
namespace {

// One counter for every router of the process; the first packet gets 1.
std::atomic<uint64_t> last_packet_id{0};

}  // namespace

DataRouteRequestPacketImpl::DataRouteRequestPacketImpl(uint64_t id, std::string cmd,
                                                       DataRouter::Payload data)
    : id_(id), cmd_(std::move(cmd)), data_(std::move(data)) {}

DataRouteRequestPacketImpl::~DataRouteRequestPacketImpl() {
  // unique_ptr would call a null release function; such a payload is not ours.
  if (data_.get_deleter() == nullptr) static_cast<void>(data_.release());
}

std::shared_ptr<DataRouter::ReqPacket> CreateDataRouteRequestPacket(const std::string& cmd,
                                                                    DataRouter::Payload data) {
  const uint64_t id = last_packet_id.fetch_add(1, std::memory_order_relaxed) + 1;
  return std::make_shared<DataRouteRequestPacketImpl>(id, cmd, std::move(data));
}

std::shared_ptr<DataRouter::RspPacket> CreateDataRouteResponsePacket(int32_t code,
                                                                     std::string message,
                                                                     std::shared_ptr<void> data) {
  return std::make_shared<DataRouteResponsePacketImpl>(code, std::move(message), std::move(data));
}

}  // namespace base::datarouter
