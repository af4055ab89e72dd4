#include "core/datarouter/data_router_request_impl.h"

#include <utility>

#include "core/datarouter/data_route_packet.h"
#include "core/datarouter/data_router_impl.h"
#include "core/threading/looper_thread.h"

namespace base::datarouter {

void DataRouterRequestImpl::Gate::SetCallback(Callback callback) {
  base::MutexLock lock(mutex_);
  if (open_) callback_ = std::move(callback);
}

void DataRouterRequestImpl::Gate::Deliver(DataRouter::Request* request,
                                          std::shared_ptr<DataRouter::RspPacket> response) {
  base::MutexLock lock(mutex_);
  if (!open_ || !callback_) return;
  // Moved out first: the host may close the gate from inside the call.
  Callback callback = std::exchange(callback_, nullptr);
  callback(request, std::move(response));
}

void DataRouterRequestImpl::Gate::Close() {
  Callback dropped;
  base::MutexLock lock(mutex_);
  open_ = false;
  dropped = std::exchange(callback_, nullptr);
}

DataRouterRequestImpl::DataRouterRequestImpl(const std::shared_ptr<DataRouter>& router,
                                             std::shared_ptr<DataRouter::ReqPacket> packet)
    : router_(router),
      table_owner_(DataRouterImpl::TableOwner(router)),
      packet_(std::move(packet)) {}

DataRouterRequestImpl::~DataRouterRequestImpl() {
  // The router's lock first, then the gate: never the other way round, so a
  // delivery holding the router's lock on the main looper cannot deadlock
  // with this thread. Not through the host's handle: its last copy may be
  // going on another thread while the router still finds this request.
  if (std::shared_ptr<DataRouter> owner = table_owner_.lock()) owner->RemoveRequest(this);
  gate_->Close();
}

void DataRouterRequestImpl::Cancel() {
  gate_->Close();
  promise_.Cancel();
}

void DataRouterRequestImpl::Send(Callback callback) {
  std::shared_ptr<DataRouter> router = router_.lock();
  if (!router) return;
  gate_->SetCallback(std::move(callback));
  promise_.GetFuture().Then(
      [gate = gate_, request = static_cast<DataRouter::Request*>(this)](
          std::shared_ptr<DataRouter::RspPacket> response) {
        gate->Deliver(request, std::move(response));
      },
      base::threading::LooperThread::MainLooper());
  router->DispatchRequest(this);
}

void DataRouterRequestImpl::HandleResponse(std::shared_ptr<DataRouter::RspPacket> response) {
  // The continuation may run inline and the host may destroy this request
  // inside it: nothing of the request is touched after the set.
  auto promise = promise_;
  promise.SetValue(std::move(response), 0);
}

std::unique_ptr<DataRouter::Request> CreateDataRouterRequest(std::shared_ptr<DataRouter> router,
                                                             const std::string& cmd,
                                                             DataRouter::Payload data) {
  return std::make_unique<DataRouterRequestImpl>(
      router, CreateDataRouteRequestPacket(cmd, std::move(data)));
}

}  // namespace base::datarouter
