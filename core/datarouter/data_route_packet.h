#ifndef CORE_DATAROUTER_DATA_ROUTE_PACKET_H_
#define CORE_DATAROUTER_DATA_ROUTE_PACKET_H_

// The packets that travel through the data router. Internal to the library.
//
// Thread safety: immutable once made; any thread may read them.

#include <cstdint>
#include <memory>
#include <string>

#include "core/datarouter/data_router.h"

namespace base::datarouter {

class DataRouteRequestPacketImpl final : public DataRouter::ReqPacket {
 public:
  DataRouteRequestPacketImpl(uint64_t id, std::string cmd, DataRouter::Payload data);
  // Releases the payload once, through its release function when it has one.
  ~DataRouteRequestPacketImpl() override;

  const std::string& cmd() const override { return cmd_; }
  void* data() const override { return data_.get(); }
  uint64_t id() const override { return id_; }

 private:
  uint64_t id_;
  std::string cmd_;
  DataRouter::Payload data_;
};

class DataRouteResponsePacketImpl final : public DataRouter::RspPacket {
 public:
  DataRouteResponsePacketImpl(int32_t code, std::string message, std::shared_ptr<void> data)
      : code_(code), message_(std::move(message)), data_(std::move(data)) {}

  std::shared_ptr<void> data() const override { return data_; }
  int32_t code() const override { return code_; }
  const std::string& message() const override { return message_; }

 private:
  int32_t code_;
  std::string message_;
  std::shared_ptr<void> data_;
};

// A request packet with the next id of the process.
std::shared_ptr<DataRouter::ReqPacket> CreateDataRouteRequestPacket(const std::string& cmd,
                                                                    DataRouter::Payload data);

}  // namespace base::datarouter

#endif  // CORE_DATAROUTER_DATA_ROUTE_PACKET_H_
