#ifndef CORE_DATAROUTER_DATA_ROUTER_REQUEST_IMPL_H_
#define CORE_DATAROUTER_DATA_ROUTER_REQUEST_IMPL_H_

// The request the host holds: its packet, weak references to its router and
// the promise that the response completes. Internal to the library.
//
// The router keeps a plain pointer to a sent request until the request
// leaves its table. The host's handle stops locking before the router has
// emptied the table, so the request leaves it through the router's own
// object, which lives until the table is empty.
//
// The continuation that calls the host runs on the main looper and may find
// the request destroyed or cancelled on another thread; it shares a gate
// with the request and calls the host only through it, while the gate is
// open. The destructor and Cancel close the gate; closing waits for a
// callback running on another thread.
//
// Thread safety: as DataRouter::Request.

#include <functional>
#include <memory>
#include <string>

#include "common/include/mutex.h"
#include "common/include/promise.h"
#include "common/include/thread_annotations.h"
#include "core/datarouter/data_router.h"

namespace base::datarouter {

class DataRouterRequestImpl final : public DataRouter::Request {
 public:
  DataRouterRequestImpl(const std::shared_ptr<DataRouter>& router,
                        std::shared_ptr<DataRouter::ReqPacket> packet);
  ~DataRouterRequestImpl() override;

  void SetCustomData(void* data) override { promise_.SetCustomData(data); }
  void* custom_data() const override { return promise_.custom_data(); }
  void Cancel() override;
  void Send(Callback callback) override;
  std::shared_ptr<DataRouter::ReqPacket> packet() const override { return packet_; }
  void HandleResponse(std::shared_ptr<DataRouter::RspPacket> response) override;

 private:
  // Between the request and its continuation on the main looper.
  class Gate {
   public:
    void SetCallback(Callback callback);
    // Calls the host unless closed; the callback runs at most once.
    void Deliver(DataRouter::Request* request, std::shared_ptr<DataRouter::RspPacket> response);
    // No callback starts afterwards; waits for one running on another thread.
    void Close();

   private:
    // Recursive: the host may cancel or destroy the request from inside the
    // callback.
    base::RecursiveMutex mutex_;
    Callback callback_ HB_GUARDED_BY(mutex_);
    bool open_ HB_GUARDED_BY(mutex_) = true;
  };

  base::future::PromiseBase<std::shared_ptr<DataRouter::RspPacket>> promise_;
  // The host's handle: a request of a released router sends nothing.
  std::weak_ptr<DataRouter> router_;
  // The owner of the table the request is sent into.
  std::weak_ptr<DataRouter> table_owner_;
  std::shared_ptr<DataRouter::ReqPacket> packet_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace base::datarouter

#endif  // CORE_DATAROUTER_DATA_ROUTER_REQUEST_IMPL_H_
