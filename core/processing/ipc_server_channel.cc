#include "core/processing/ipc_server_channel.h"

#include <utility>

#include "common/include/spin_locked_shared_ptr.h"
#include "core/processing/ipc_server_channel_impl.h"

namespace base::processing {
namespace {

const std::string kEmpty;

// What the factory hands out; releasing it stops the server.
class IPCServerChannelWrapper : public IPCServerChannel {
 public:
  explicit IPCServerChannelWrapper(std::shared_ptr<IPCServerChannelImpl> impl)
      : impl_(std::move(impl)) {}
  ~IPCServerChannelWrapper() override {
    Stop();
    impl_.Take();
  }

  void StartListen() override {
    if (auto impl = impl_.Load()) impl->StartListen();
  }
  void Stop() override {
    if (auto impl = impl_.Load()) impl->Stop();
  }
  const std::string& name() override {
    auto impl = impl_.Load();
    return impl ? impl->name() : kEmpty;
  }

 private:
  base::SpinLockedSharedPtr<IPCServerChannelImpl> impl_;
};

}  // namespace

IPCServerChannel::Request::Request() = default;
IPCServerChannel::Request::Request(const Request& other) = default;
IPCServerChannel::Request::Request(Request&& other) noexcept = default;
IPCServerChannel::Request::~Request() = default;
IPCServerChannel::Request& IPCServerChannel::Request::operator=(const Request& other) = default;
IPCServerChannel::Request& IPCServerChannel::Request::operator=(Request&& other) noexcept = default;

IPCServerChannel::Delegate::Delegate() = default;
IPCServerChannel::Delegate::Delegate(const Delegate& other) = default;
IPCServerChannel::Delegate& IPCServerChannel::Delegate::operator=(const Delegate& other) = default;
IPCServerChannel::Delegate::~Delegate() = default;

IPCServerChannel::IPCServerChannel() = default;
IPCServerChannel::IPCServerChannel(const IPCServerChannel& other) = default;
IPCServerChannel& IPCServerChannel::operator=(const IPCServerChannel& other) = default;
IPCServerChannel::~IPCServerChannel() = default;

std::shared_ptr<IPCServerChannel> CreateIPCServerChannel(
    std::unique_ptr<IPCServerChannel::Request> request,
    std::shared_ptr<base::threading::Looper> work_looper, IPCServerChannel::Delegate* delegate,
    std::shared_ptr<base::threading::Looper> callback_looper) {
  return std::make_shared<IPCServerChannelWrapper>(std::make_shared<IPCServerChannelImpl>(
      std::move(request), std::move(work_looper), delegate, std::move(callback_looper)));
}

}  // namespace base::processing
