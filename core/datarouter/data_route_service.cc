#include "core/datarouter/data_route_service.h"

#include <utility>

#include "core/threading/looper_thread.h"

namespace base::datarouter {

DataRouteService::DataRouteService() = default;

DataRouteService::DataRouteService(std::unique_ptr<DataRouter::HandlerFactory> factory)
    : factory_(std::move(factory)) {}

DataRouteService::DataRouteService(const DataRouteService& other)
    : base::support_weak_shared_from_this<DataRouteService>(other),
      pre_(other.pre()),
      next_(other.next()),
      route_looper_(other.route_looper_),
      factory_(other.factory_),
      handlers_(other.handlers_),
      counter_(other.counter_) {}

DataRouteService& DataRouteService::operator=(const DataRouteService& other) {
  if (this == &other) return *this;
  std::shared_ptr<DataRouteService> pre = other.pre();
  std::shared_ptr<DataRouteService> next = other.next();
  {
    base::MutexLock lock(neighbours_mutex_);
    std::swap(pre_, pre);
    std::swap(next_, next);
  }
  route_looper_ = other.route_looper_;
  factory_ = other.factory_;
  handlers_ = other.handlers_;
  counter_ = other.counter_;
  return *this;
}

DataRouteService::~DataRouteService() = default;

std::weak_ptr<DataRouteService> DataRouteService::WeakSelf() {
  // The non-throwing form: a link no shared pointer owns posts tasks that
  // find it gone.
  return this->std::enable_shared_from_this<DataRouteService>::weak_from_this();
}

void DataRouteService::BindRouteLooper(std::shared_ptr<base::threading::Looper> looper) {
  route_looper_ = std::move(looper);
}

void DataRouteService::SetPreService(std::shared_ptr<DataRouteService> pre) {
  base::MutexLock lock(neighbours_mutex_);
  std::swap(pre_, pre);
}

void DataRouteService::SetNextService(std::shared_ptr<DataRouteService> next) {
  base::MutexLock lock(neighbours_mutex_);
  std::swap(next_, next);
}

std::shared_ptr<DataRouteService> DataRouteService::pre() const {
  base::MutexLock lock(neighbours_mutex_);
  return pre_;
}

std::shared_ptr<DataRouteService> DataRouteService::next() const {
  base::MutexLock lock(neighbours_mutex_);
  return next_;
}

std::shared_ptr<DataRouteService> DataRouteService::TakePre() {
  base::MutexLock lock(neighbours_mutex_);
  return std::exchange(pre_, nullptr);
}

std::shared_ptr<DataRouteService> DataRouteService::TakeNext() {
  base::MutexLock lock(neighbours_mutex_);
  return std::exchange(next_, nullptr);
}

bool DataRouteService::IsInRouteThread() const {
  return base::threading::LooperThread::IsCurrentLooper(route_looper_);
}

void DataRouteService::RunOnRouteThread(std::function<void()> task) const {
  if (route_looper_) route_looper_->PostRunnable(std::move(task), 0);
}

int DataRouteService::SaveRequest(std::shared_ptr<DataRouter::Handler> handler) {
  const int id = ++counter_;
  handlers_[id] = std::move(handler);
  return id;
}

void DataRouteService::DeleteRequest(int id) { handlers_.erase(id); }

void DataRouteService::PostDeleteRequest(int id) {
  RunOnRouteThread([weak = WeakSelf(), id] {
    if (std::shared_ptr<DataRouteService> self = weak.lock()) self->DeleteRequest(id);
  });
}

void DataRouteService::PrepareToService() {
  if (!IsInRouteThread()) {
    RunOnRouteThread([weak = WeakSelf()] {
      if (std::shared_ptr<DataRouteService> self = weak.lock()) self->PrepareToService();
    });
    return;
  }
  if (factory_) factory_->Init();
  if (std::shared_ptr<DataRouteService> next_link = next()) next_link->PrepareToService();
}

void DataRouteService::HandleRequest(ReqPacketPtr packet) {
  if (!IsInRouteThread()) {
    RunOnRouteThread([weak = WeakSelf(), packet = std::move(packet)] {
      if (std::shared_ptr<DataRouteService> self = weak.lock()) self->HandleRequest(packet);
    });
    return;
  }
  if (factory_) {
    if (std::shared_ptr<DataRouter::Handler> handler = factory_->CreateRequestHandler(packet)) {
      const int id = SaveRequest(handler);
      handler->Handle(RequestCompletion(id));
      return;
    }
  }
  if (std::shared_ptr<DataRouteService> next_link = next()) {
    next_link->HandleRequest(std::move(packet));
    return;
  }
  HandleResponse(std::move(packet), nullptr);  // the last link turns the walk round
}

void DataRouteService::HandleResponse(ReqPacketPtr packet, RspPacketPtr response) {
  if (!IsInRouteThread()) {
    RunOnRouteThread(
        [weak = WeakSelf(), packet = std::move(packet), response = std::move(response)] {
          if (std::shared_ptr<DataRouteService> self = weak.lock())
            self->HandleResponse(packet, response);
        });
    return;
  }
  if (factory_) {
    if (std::shared_ptr<DataRouter::Handler> handler =
            factory_->CreateResponseHandler(packet, response)) {
      const int id = SaveRequest(handler);
      handler->Handle(ResponseCompletion(id));
      return;
    }
  }
  if (std::shared_ptr<DataRouteService> pre_link = pre()) {
    pre_link->HandleResponse(std::move(packet), std::move(response));
  }
}

DataRouter::Handler::Completion DataRouteService::RequestCompletion(int id) {
  return [weak = WeakSelf(), id](ReqPacketPtr packet, RspPacketPtr response) {
    std::shared_ptr<DataRouteService> self = weak.lock();
    if (!self) return;
    std::shared_ptr<DataRouteService> next_link = self->next();
    if (response || !next_link) {
      // An answer ends the walk down at once.
      if (std::shared_ptr<DataRouteService> pre_link = self->pre()) {
        pre_link->HandleResponse(std::move(packet), std::move(response));
      }
    } else {
      next_link->HandleRequest(std::move(packet));
    }
    self->PostDeleteRequest(id);
  };
}

DataRouter::Handler::Completion DataRouteService::ResponseCompletion(int id) {
  return [weak = WeakSelf(), id](ReqPacketPtr packet, RspPacketPtr response) {
    std::shared_ptr<DataRouteService> self = weak.lock();
    if (!self) return;
    if (std::shared_ptr<DataRouteService> pre_link = self->pre()) {
      pre_link->HandleResponse(std::move(packet), std::move(response));
    }
    self->PostDeleteRequest(id);
  };
}

}  // namespace base::datarouter
