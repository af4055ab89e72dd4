#include "core/processing/ipc_client_channel.h"

#include <utility>

#include "common/include/spin_locked_shared_ptr.h"
#include "core/processing/ipc_client_channel_impl.h"

namespace base::processing {
namespace {

const std::string kEmpty;

// What the factory hands out: forwards to the implementation while it is
// there; releasing it disconnects the channel and silences its replies.
class IPCClientChannelImplWrapper : public IPCClientChannel {
 public:
  explicit IPCClientChannelImplWrapper(std::shared_ptr<IPCClientChannelImpl> impl)
      : impl_(std::move(impl)) {}
  ~IPCClientChannelImplWrapper() override {
    if (auto impl = impl_.Load()) {
      impl->MarkReleased();
      impl->Disconnect();
    }
    impl_.Take();
  }

  const std::string& auth_token() override {
    auto impl = impl_.Load();
    return impl ? impl->auth_token() : kEmpty;
  }
  const std::string& name() override {
    auto impl = impl_.Load();
    return impl ? impl->name() : kEmpty;
  }
  void SetDelegate(Delegate* delegate) override {
    if (auto impl = impl_.Load()) impl->SetDelegate(delegate);
  }
  void Connect() override {
    if (auto impl = impl_.Load()) impl->Connect();
  }
  void Disconnect() override {
    if (auto impl = impl_.Load()) impl->Disconnect();
  }
  bool Send(std::shared_ptr<IPCMessage> message, ReplyCallback callback,
            std::shared_ptr<base::threading::Looper> looper) override {
    auto impl = impl_.Load();
    return impl && impl->Send(std::move(message), std::move(callback), std::move(looper));
  }

 private:
  base::SpinLockedSharedPtr<IPCClientChannelImpl> impl_;
};

}  // namespace

IPCClientChannel::Request::Request() : pipe(nullptr) {}
IPCClientChannel::Request::Request(const Request& other) = default;
IPCClientChannel::Request::Request(Request&& other) noexcept = default;
IPCClientChannel::Request::~Request() = default;
IPCClientChannel::Request& IPCClientChannel::Request::operator=(const Request& other) = default;
IPCClientChannel::Request& IPCClientChannel::Request::operator=(Request&& other) noexcept = default;

IPCClientChannel::Delegate::Delegate() = default;
IPCClientChannel::Delegate::Delegate(const Delegate& other) = default;
IPCClientChannel::Delegate& IPCClientChannel::Delegate::operator=(const Delegate& other) = default;
IPCClientChannel::Delegate::~Delegate() = default;

IPCClientChannel::IPCClientChannel() = default;
IPCClientChannel::IPCClientChannel(const IPCClientChannel& other) = default;
IPCClientChannel& IPCClientChannel::operator=(const IPCClientChannel& other) = default;
IPCClientChannel::~IPCClientChannel() = default;

std::shared_ptr<IPCClientChannel> CreateIPCClientChannel(
    std::unique_ptr<IPCClientChannel::Request> request,
    std::shared_ptr<base::threading::Looper> work_looper,
    std::shared_ptr<base::threading::Looper> callback_looper) {
  auto impl = std::make_shared<IPCClientChannelImpl>(std::move(request), std::move(work_looper),
                                                     std::move(callback_looper));
  auto wrapper = std::make_shared<IPCClientChannelImplWrapper>(impl);
  impl->SetOwner(wrapper.get());
  return wrapper;
}

}  // namespace base::processing
