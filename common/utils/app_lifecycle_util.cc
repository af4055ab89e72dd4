#include "common/utils/app_lifecycle_util.h"

#include <memory>

#include "common/log/logging.h"
#include "common/utils/app_lifecycle_manager.h"
#include "common/utils/manager_slot.h"
#include "common/utils/system_message_window.h"

namespace util::applifecycle {
namespace {

// The window's callbacks hold the manager weakly, so a late event finds
// nothing.
internal::ManagerSlot<AppLifecycleInfoManager>& Slot() {
  static auto* slot = new internal::ManagerSlot<AppLifecycleInfoManager>();
  return *slot;
}

std::shared_ptr<AppLifecycleInfoManager> CurrentManager() { return Slot().Get(); }

template <void (AppLifecycleInfoManager::*Step)()>
SystemMessageWindow::EventCallback StepOf(const std::shared_ptr<AppLifecycleInfoManager>& manager) {
  return [weak = std::weak_ptr<AppLifecycleInfoManager>(manager)](uint64_t, int64_t) {
    if (std::shared_ptr<AppLifecycleInfoManager> alive = weak.lock()) ((*alive).*Step)();
  };
}

}  // namespace

void InitializeAppLifecycleManager() {
  std::shared_ptr<AppLifecycleInfoManager> manager = Slot().CreateIfEmpty();
  if (!manager) return;
  SystemMessageWindow& window = SystemMessageWindow::GetInstance();
  window.CreateMessageWindow();  // without a window no event arrives; nothing to report
  uint64_t owner = reinterpret_cast<uint64_t>(manager.get());
  window.AddEventCallback(kSystemEventSleep, owner,
                          StepOf<&AppLifecycleInfoManager::OnSystemSleep>(manager));
  window.AddEventCallback(kSystemEventWakeUp, owner,
                          StepOf<&AppLifecycleInfoManager::OnSystemWakeUp>(manager));
}

void UninitializeAppLifecycleManager() {
  std::shared_ptr<AppLifecycleInfoManager> manager = Slot().Take();
  if (!manager) return;
  SystemMessageWindow::GetInstance().DestroyMessageWindow();
  manager->RemoveAllListeners();
}

bool AddAppLifecycleListener(IAppLifecycleListener* listener) {
  std::shared_ptr<AppLifecycleInfoManager> manager = CurrentManager();
  return manager && manager->AddAppLifecycleListener(listener);
}

bool RemoveAppLifecycleListener(IAppLifecycleListener* listener) {
  std::shared_ptr<AppLifecycleInfoManager> manager = CurrentManager();
  return manager && manager->RemoveAppLifecycleListener(listener);
}

AppLifecycleState GetCurrentAppLifecycleState() {
  std::shared_ptr<AppLifecycleInfoManager> manager = CurrentManager();
  return manager ? manager->CurrentStateUnsafe() : kAppLifecycleStateInitial;
}

uint64_t GetCurrentFrozenLikelyMillisAndReset() {
  std::shared_ptr<AppLifecycleInfoManager> manager = CurrentManager();
  return manager ? manager->GetFrozenLikelyMillisAndReset() : 0;
}

bool IsSuspended() {
  HB_LOG_FAULT << "The interface has not yet been implemented.";
  return false;
}

}  // namespace util::applifecycle
