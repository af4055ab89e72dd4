#ifndef CORE_DATAROUTER_DATA_ROUTER_IMPL_H_
#define CORE_DATAROUTER_DATA_ROUTER_IMPL_H_

// The router: the head link of its own chain, with the table of requests
// waiting for their response. Internal to the library.
//
// The host's handle (what CreateDataRouter answers) is a separate owner of
// this object: the router holds itself until the handle's last copy goes,
// then cuts the chain (TearDown) and lets itself go. Links and tasks hold
// this object itself, so they never count as the host's.
//
// Thread safety: as DataRouter; TearDown on any thread, once.

#include <cstdint>
#include <map>
#include <memory>

#include "common/include/mutex.h"
#include "common/include/thread_annotations.h"
#include "core/datarouter/data_route_service.h"
#include "core/datarouter/data_router.h"

namespace base::datarouter {

class DataRouterImpl final : public DataRouter, public DataRouteService {
 public:
  explicit DataRouterImpl(std::shared_ptr<base::threading::Looper> route_looper);
  ~DataRouterImpl() override;

  // The host's handle on a new router.
  static std::shared_ptr<DataRouter> Create(std::shared_ptr<base::threading::Looper> route_looper);
  // The router object behind `handle`, for leaving its table of waiting
  // requests. Unlike the handle it still locks after the handle's last copy
  // has gone, until TearDown has emptied the table. A router made elsewhere:
  // the handle itself.
  static std::weak_ptr<DataRouter> TableOwner(const std::shared_ptr<DataRouter>& handle);

  void AddService(std::unique_ptr<HandlerFactory> factory) override;
  void StartService() override;
  void DispatchRequest(Request* request) override;
  void RemoveRequest(Request* request) override;

  // Logs the dispatch, then walks down like any link.
  void HandleRequest(ReqPacketPtr packet) override;
  // Completes the waiting request, on the calling thread.
  void HandleResponse(ReqPacketPtr packet, RspPacketPtr response) override;

 private:
  // Cuts every link from its neighbours, empties the table and drops the
  // router's hold on itself.
  void TearDown();
  void CutChain();

  base::RecursiveMutex pending_mutex_;
  std::map<uint64_t, Request*> pending_ HB_GUARDED_BY(pending_mutex_);  // not owned
  // Set by Create, dropped by TearDown.
  std::shared_ptr<DataRouterImpl> self_;
};

}  // namespace base::datarouter

#endif  // CORE_DATAROUTER_DATA_ROUTER_IMPL_H_
