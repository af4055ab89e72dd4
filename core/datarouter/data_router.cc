#include "core/datarouter/data_router.h"

#include <utility>

#include "common/log/logging.h"
#include "core/datarouter/data_router_impl.h"

namespace base::datarouter {

DataRouter::ReqPacket::ReqPacket() = default;
DataRouter::ReqPacket::ReqPacket(const ReqPacket&) = default;
DataRouter::ReqPacket& DataRouter::ReqPacket::operator=(const ReqPacket&) = default;
DataRouter::ReqPacket::~ReqPacket() = default;

DataRouter::RspPacket::RspPacket() = default;
DataRouter::RspPacket::RspPacket(const RspPacket&) = default;
DataRouter::RspPacket& DataRouter::RspPacket::operator=(const RspPacket&) = default;
DataRouter::RspPacket::~RspPacket() = default;

DataRouter::Request::Request() = default;
DataRouter::Request::Request(const Request&) = default;
DataRouter::Request& DataRouter::Request::operator=(const Request&) = default;
DataRouter::Request::~Request() = default;

DataRouter::Handler::Handler() = default;
DataRouter::Handler::Handler(const Handler&) = default;
DataRouter::Handler& DataRouter::Handler::operator=(const Handler&) = default;
DataRouter::Handler::~Handler() = default;

DataRouter::HandlerFactory::HandlerFactory() = default;
DataRouter::HandlerFactory::HandlerFactory(const HandlerFactory&) = default;
DataRouter::HandlerFactory& DataRouter::HandlerFactory::operator=(const HandlerFactory&) = default;
DataRouter::HandlerFactory::~HandlerFactory() = default;
void DataRouter::HandlerFactory::Init() {}
void DataRouter::HandlerFactory::Uninit() {}

DataRouter::DataRouter() = default;
DataRouter::DataRouter(const DataRouter&) = default;
DataRouter& DataRouter::operator=(const DataRouter&) = default;
DataRouter::~DataRouter() = default;

DataRouterImpl::DataRouterImpl(std::shared_ptr<base::threading::Looper> route_looper) {
  BindRouteLooper(std::move(route_looper));
}

DataRouterImpl::~DataRouterImpl() = default;

std::shared_ptr<DataRouter> DataRouterImpl::Create(
    std::shared_ptr<base::threading::Looper> route_looper) {
  auto router = std::make_shared<DataRouterImpl>(std::move(route_looper));
  router->self_ = router;
  // A separate count for the host: its last copy tears the chain down. The
  // router outlives the call through its own hold, which TearDown drops.
  return std::shared_ptr<DataRouter>(
      static_cast<DataRouter*>(router.get()),
      [](DataRouter* handle) { static_cast<DataRouterImpl*>(handle)->TearDown(); });
}

std::weak_ptr<DataRouter> DataRouterImpl::TableOwner(const std::shared_ptr<DataRouter>& handle) {
  auto* router = dynamic_cast<DataRouterImpl*>(handle.get());
  if (router == nullptr) return handle;
  // The handle is alive, so is the router's hold on itself.
  return std::static_pointer_cast<DataRouterImpl>(router->shared_from_this());
}

void DataRouterImpl::AddService(std::unique_ptr<HandlerFactory> factory) {
  auto link = std::make_shared<DataRouteService>(std::move(factory));
  std::shared_ptr<DataRouteService> last = self_;
  while (std::shared_ptr<DataRouteService> after = last->next()) last = std::move(after);
  link->SetPreService(last);
  link->BindRouteLooper(route_looper());
  last->SetNextService(std::move(link));
}

void DataRouterImpl::StartService() { PrepareToService(); }

void DataRouterImpl::DispatchRequest(Request* request) {
  if (request == nullptr) return;
  std::shared_ptr<ReqPacket> packet = request->packet();
  if (!packet) return;
  {
    base::MutexLock lock(pending_mutex_);
    pending_[packet->id()] = request;
  }
  HandleRequest(std::move(packet));
}

void DataRouterImpl::RemoveRequest(Request* request) {
  if (request == nullptr) return;
  std::shared_ptr<ReqPacket> packet = request->packet();
  if (!packet) return;
  base::MutexLock lock(pending_mutex_);
  auto entry = pending_.find(packet->id());
  if (entry != pending_.end() && entry->second == request) pending_.erase(entry);
}

void DataRouterImpl::HandleRequest(ReqPacketPtr packet) {
  if (!packet) return;
  HB_LOG_CP << "Dispatch packet[id:" << packet->id() << ", cmd:" << packet->cmd()
            << "] to service.";
  DataRouteService::HandleRequest(std::move(packet));
}

void DataRouterImpl::HandleResponse(ReqPacketPtr packet, RspPacketPtr response) {
  if (!packet) return;
  base::MutexLock lock(pending_mutex_);
  auto entry = pending_.find(packet->id());
  if (entry == pending_.end()) return;
  // The host may destroy the request, and so change the table, inside.
  Request* request = entry->second;
  request->HandleResponse(std::move(response));
}

void DataRouterImpl::TearDown() {
  CutChain();
  {
    base::MutexLock lock(pending_mutex_);
    pending_.clear();
  }
  // Possibly the last reference: nothing of this object is used after.
  std::shared_ptr<DataRouterImpl> self = std::move(self_);
}

void DataRouterImpl::CutChain() {
  std::shared_ptr<DataRouteService> last = next();
  if (!last) return;
  while (std::shared_ptr<DataRouteService> after = last->next()) last = std::move(after);
  // Back toward the head: each link reached loses its next, the link just
  // left its pre. Each neighbour is released outside the link's lock.
  std::shared_ptr<DataRouteService> left = std::move(last);
  while (left.get() != static_cast<DataRouteService*>(this)) {
    std::shared_ptr<DataRouteService> reached = left->TakePre();
    if (!reached) break;
    std::shared_ptr<DataRouteService> dropped = reached->TakeNext();
    dropped.reset();
    left = std::move(reached);
  }
}

std::shared_ptr<DataRouter> CreateDataRouter(
    std::shared_ptr<base::threading::Looper> route_looper) {
  return DataRouterImpl::Create(std::move(route_looper));
}

}  // namespace base::datarouter
