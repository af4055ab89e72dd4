#ifndef CORE_DATAROUTER_DATA_ROUTE_SERVICE_H_
#define CORE_DATAROUTER_DATA_ROUTE_SERVICE_H_

// One link of a data router's chain: a service's factory between the link
// before it (toward the head, the router itself) and the link after it.
// Requests walk down through HandleRequest, responses back up through
// HandleResponse; each service's handlers are kept on its link from Handle
// until a task posted after their completion.
//
//   head <-> link(factory A) <-> link(factory B)
//
// Neighbours are owning references both ways; the router cuts them when the
// host releases it (TakePre, TakeNext).
//
// Thread safety: HandleRequest, HandleResponse and PrepareToService may be
// called on any thread and move themselves to the route looper, where all
// factory and handler calls run. pre, next, SetPreService, SetNextService,
// TakePre and TakeNext take the link's own lock and may be called on any
// thread. BindRouteLooper belongs to the chain's building, before requests.

#include <map>
#include <memory>

#include "common/include/mutex.h"
#include "common/include/support_weak_shared_from_this.h"
#include "common/include/thread_annotations.h"
#include "core/datarouter/data_router.h"
#include "core/threading/looper.h"

namespace base::datarouter {

class HB_EXPORT DataRouteService : public base::support_weak_shared_from_this<DataRouteService> {
 public:
  using ReqPacketPtr = std::shared_ptr<DataRouter::ReqPacket>;
  using RspPacketPtr = std::shared_ptr<DataRouter::RspPacket>;

  DataRouteService();
  explicit DataRouteService(std::unique_ptr<DataRouter::HandlerFactory> factory);
  DataRouteService(const DataRouteService& other);
  DataRouteService& operator=(const DataRouteService& other);
  virtual ~DataRouteService();

  // The walk down: this service's request handler, else the next link, else
  // the start of the walk back here with no response.
  virtual void HandleRequest(ReqPacketPtr packet);
  // The walk back: this service's response handler, else the link before.
  virtual void HandleResponse(ReqPacketPtr packet, RspPacketPtr response);

  void BindRouteLooper(std::shared_ptr<base::threading::Looper> looper);
  void SetPreService(std::shared_ptr<DataRouteService> pre);
  void SetNextService(std::shared_ptr<DataRouteService> next);
  std::shared_ptr<DataRouteService> pre() const;
  std::shared_ptr<DataRouteService> next() const;
  // Moves a neighbour out, for the teardown; the caller releases it unlocked.
  std::shared_ptr<DataRouteService> TakePre();
  std::shared_ptr<DataRouteService> TakeNext();

  // Init of this service, then of the ones after it.
  void PrepareToService();

 protected:
  const std::shared_ptr<base::threading::Looper>& route_looper() const { return route_looper_; }
  bool IsInRouteThread() const;
  // Posts `task` to the route looper, also from the route looper itself;
  // dropped without a looper.
  void RunOnRouteThread(std::function<void()> task) const;
  // Route looper only.
  int SaveRequest(std::shared_ptr<DataRouter::Handler> handler);
  void DeleteRequest(int id);

 private:
  DataRouter::Handler::Completion RequestCompletion(int id);
  DataRouter::Handler::Completion ResponseCompletion(int id);
  // Queues the removal of a finished handler on the route looper.
  void PostDeleteRequest(int id);
  std::weak_ptr<DataRouteService> WeakSelf();

  mutable base::Mutex neighbours_mutex_;
  std::shared_ptr<DataRouteService> pre_ HB_GUARDED_BY(neighbours_mutex_);
  std::shared_ptr<DataRouteService> next_ HB_GUARDED_BY(neighbours_mutex_);
  std::shared_ptr<base::threading::Looper> route_looper_;
  std::shared_ptr<DataRouter::HandlerFactory> factory_;
  // Route looper only.
  std::map<int, std::shared_ptr<DataRouter::Handler>> handlers_;
  int32_t counter_ = 0;
};

}  // namespace base::datarouter

#endif  // CORE_DATAROUTER_DATA_ROUTE_SERVICE_H_
