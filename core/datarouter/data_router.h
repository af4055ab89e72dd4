#ifndef CORE_DATAROUTER_DATA_ROUTER_H_
#define CORE_DATAROUTER_DATA_ROUTER_H_

// The in-process data router: a request goes down an ordered chain of
// services that the host supplies, each of which may handle it, answer it or
// leave it to the next one; the answer comes back through the same services
// in reverse order and completes the request on the main looper.
//
//   auto router = base::datarouter::CreateDataRouter(route_looper);
//   router->AddService(std::make_unique<AuthFactory>());
//   router->AddService(std::make_unique<CacheFactory>());
//   router->StartService();  // Init of each service, on the route looper
//
//   auto request = base::datarouter::CreateDataRouterRequest(
//       router, "profile.get", base::datarouter::DataRouter::Payload(nullptr, nullptr));
//   request->Send([](DataRouter::Request* r, std::shared_ptr<DataRouter::RspPacket> rsp) {
//     ...  // on the main looper; rsp is null when no service answered
//   });
//   ...
//   request.reset();  // the host keeps the request until it needs no answer
//
// The pointer CreateDataRouter answers, with its copies, is the host's
// handle. Releasing the last copy tears the chain down: services, their
// factories and their handlers are released, no later completion reaches
// the host, and requests of that router send nothing.
//
// Thread safety:
// - AddService: before StartService and the first request, on one thread.
// - StartService, DispatchRequest, RemoveRequest: any thread.
// - Request: any thread may create, send, cancel and destroy one (one
//   thread at a time per request). Its callback runs on the main looper.
//   Once Cancel or the destructor has returned, the callback never starts;
//   a destruction on another thread waits for a callback that is running.
//   Both may be called from inside the callback.
// - HandlerFactory and Handler::Handle are called on the route looper; a
//   handler may call its completion from any thread, once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "core/threading/looper.h"

namespace base::datarouter {

class HB_EXPORT DataRouter {
 public:
  // What a request carries down the chain.
  class HB_EXPORT ReqPacket {
   public:
    ReqPacket();
    ReqPacket(const ReqPacket&);
    ReqPacket& operator=(const ReqPacket&);
    virtual ~ReqPacket();

    virtual const std::string& cmd() const = 0;
    // The caller's payload; the packet keeps it.
    virtual void* data() const = 0;
    // Unique in the process, from 1 up, shared by all routers.
    virtual uint64_t id() const = 0;
  };

  // What comes back. The router gives code, message and payload no meaning.
  class HB_EXPORT RspPacket {
   public:
    RspPacket();
    RspPacket(const RspPacket&);
    RspPacket& operator=(const RspPacket&);
    virtual ~RspPacket();

    virtual std::shared_ptr<void> data() const = 0;
    virtual int32_t code() const = 0;
    virtual const std::string& message() const = 0;
  };

  class HB_EXPORT Request {
   public:
    // The request (the object the host holds) and the response, null when
    // no service answered.
    using Callback = std::function<void(Request*, std::shared_ptr<RspPacket>)>;

    Request();
    Request(const Request&);
    Request& operator=(const Request&);
    // Leaves the router's table of waiting requests; no callback starts
    // after it has returned.
    virtual ~Request();

    // An opaque pointer for the host; never read or freed here.
    virtual void SetCustomData(void* data) = 0;
    virtual void* custom_data() const = 0;
    // The callback never runs after this returns, also when the response
    // is already on its way to the main looper. The chain goes on with the
    // request; its response is dropped.
    virtual void Cancel() = 0;
    // Dispatches the request, once; `callback` runs on the main looper with
    // the response. Nothing when the router is gone.
    virtual void Send(Callback callback) = 0;
    virtual std::shared_ptr<ReqPacket> packet() const = 0;
    // Called by the router with the response (null allowed); only the first
    // one of a request that is not cancelled counts.
    virtual void HandleResponse(std::shared_ptr<RspPacket> response) = 0;
  };

  // The work of one service on one request or response.
  class HB_EXPORT Handler {
   public:
    // Called once when the handler has finished, on any thread, at any time
    // (also before Handle returns), with the request packet and the response
    // it produced or passes on (null for none).
    using Completion = std::function<void(std::shared_ptr<ReqPacket>, std::shared_ptr<RspPacket>)>;

    Handler();
    Handler(const Handler&);
    Handler& operator=(const Handler&);
    virtual ~Handler();

    virtual void Handle(Completion completion) = 0;
  };

  // One service of the chain.
  class HB_EXPORT HandlerFactory {
   public:
    HandlerFactory();
    HandlerFactory(const HandlerFactory&);
    HandlerFactory& operator=(const HandlerFactory&);
    virtual ~HandlerFactory();

    // Called by StartService, on the route looper.
    virtual void Init();
    // For the host; the router never calls it.
    virtual void Uninit();
    // A handler for a request passing down, or null to let it pass.
    virtual std::shared_ptr<Handler> CreateRequestHandler(std::shared_ptr<ReqPacket> packet) = 0;
    // A handler for a response passing back (null when none came yet), or
    // null to let it pass unchanged.
    virtual std::shared_ptr<Handler> CreateResponseHandler(std::shared_ptr<ReqPacket> packet,
                                                           std::shared_ptr<RspPacket> response) = 0;
  };

  // A caller's payload and the function that releases it (may be null: then
  // the payload is not the packet's to release).
  using Payload = std::unique_ptr<void, void (*)(void*)>;

  DataRouter();
  DataRouter(const DataRouter&);
  DataRouter& operator=(const DataRouter&);
  virtual ~DataRouter();

  // Appends a service to the chain.
  virtual void AddService(std::unique_ptr<HandlerFactory> factory) = 0;
  // Calls Init of every service in chain order on the route looper.
  virtual void StartService() = 0;
  // Records the request under its packet id and starts the walk down.
  virtual void DispatchRequest(Request* request) = 0;
  // Forgets the request; its late response is dropped.
  virtual void RemoveRequest(Request* request) = 0;
};

// A router whose chain work runs on `route_looper` (a looper is needed).
HB_EXPORT std::shared_ptr<DataRouter> CreateDataRouter(
    std::shared_ptr<base::threading::Looper> route_looper);

// A request of `router` (kept weakly; empty gives a request whose Send does
// nothing) carrying `cmd` and `data`.
HB_EXPORT std::unique_ptr<DataRouter::Request> CreateDataRouterRequest(
    std::shared_ptr<DataRouter> router, const std::string& cmd, DataRouter::Payload data);

HB_EXPORT std::shared_ptr<DataRouter::RspPacket> CreateDataRouteResponsePacket(
    int32_t code, std::string message, std::shared_ptr<void> data);

}  // namespace base::datarouter

#endif  // CORE_DATAROUTER_DATA_ROUTER_H_
