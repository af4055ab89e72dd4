#include "core/processing/process.h"

#include <utility>

#include "common/include/spin_locked_shared_ptr.h"
#include "core/processing/process_impl.h"

namespace base::processing {

Process::Request::Request() = default;
Process::Request::Request(const Request&) = default;
Process::Request::Request(Request&&) noexcept = default;
Process::Request& Process::Request::operator=(const Request&) = default;
Process::Request& Process::Request::operator=(Request&&) noexcept = default;
Process::Request::~Request() = default;

Process::Delegate::Delegate() = default;
Process::Delegate::Delegate(const Delegate&) = default;
Process::Delegate& Process::Delegate::operator=(const Delegate&) = default;
Process::Delegate::~Delegate() = default;

Process::Process() = default;
Process::Process(const Process&) = default;
Process& Process::operator=(const Process&) = default;
Process::~Process() = default;

namespace {

// What CreateSubProcess hands out: starts the implementation at once and
// closes it when released.
class ProcessImplWrapper final : public Process {
 public:
  ProcessImplWrapper(std::unique_ptr<Request> request,
                     std::shared_ptr<base::threading::Looper> work_looper,
                     std::shared_ptr<base::threading::Looper> callback_looper, Delegate* delegate)
      : impl_(std::make_shared<ProcessImpl>(std::move(request), std::move(work_looper),
                                            std::move(callback_looper), delegate, this)) {
    if (std::shared_ptr<ProcessImpl> impl = impl_.Load()) impl->Start();
  }
  ~ProcessImplWrapper() override {
    if (std::shared_ptr<ProcessImpl> impl = impl_.Take()) impl->Close();
  }

  void Kill() override {
    if (std::shared_ptr<ProcessImpl> impl = impl_.Load()) impl->Kill();
  }
  std::string token() override {
    std::shared_ptr<ProcessImpl> impl = impl_.Load();
    return impl ? impl->token() : std::string();
  }

 private:
  base::SpinLockedSharedPtr<ProcessImpl> impl_;
};

}  // namespace

std::shared_ptr<Process> CreateSubProcess(std::unique_ptr<Process::Request> request,
                                          std::shared_ptr<base::threading::Looper> work_looper,
                                          std::shared_ptr<base::threading::Looper> callback_looper,
                                          Process::Delegate* delegate) {
  return std::make_shared<ProcessImplWrapper>(std::move(request), std::move(work_looper),
                                              std::move(callback_looper), delegate);
}

}  // namespace base::processing
