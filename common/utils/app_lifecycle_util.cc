#include "common/utils/app_lifecycle_util.h"

#include <memory>
#include <mutex>

#include "common/log/logging.h"
#include "common/utils/app_lifecycle_manager.h"
#include "common/utils/system_message_window.h"

namespace util::applifecycle {
namespace {

// The manager is shared so that a call from another thread keeps it alive
// while an uninitialise runs; the window's callbacks hold it weakly, so a
// late event finds nothing.
struct ManagerSlot {
  std::mutex mutex;
  std::shared_ptr<AppLifecycleInfoManager> manager;
};

ManagerSlot& Slot() {
  static ManagerSlot* slot = new ManagerSlot();
  return *slot;
}

std::shared_ptr<AppLifecycleInfoManager> CurrentManager() {
  ManagerSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.manager;
}

template <void (AppLifecycleInfoManager::*Step)()>
SystemMessageWindow::EventCallback StepOf(const std::shared_ptr<AppLifecycleInfoManager>& manager) {
  return [weak = std::weak_ptr<AppLifecycleInfoManager>(manager)](uint64_t, int64_t) {
    if (std::shared_ptr<AppLifecycleInfoManager> alive = weak.lock()) ((*alive).*Step)();
  };
}

}  // namespace

void InitializeAppLifecycleManager() {
  ManagerSlot& slot = Slot();
  std::shared_ptr<AppLifecycleInfoManager> manager;
  {
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.manager) return;
    slot.manager = manager = std::make_shared<AppLifecycleInfoManager>();
  }
  SystemMessageWindow& window = SystemMessageWindow::GetInstance();
  window.CreateMessageWindow();  // without a window no event arrives; nothing to report
  uint64_t owner = reinterpret_cast<uint64_t>(manager.get());
  window.AddEventCallback(kSystemEventSleep, owner, StepOf<&AppLifecycleInfoManager::OnSystemSleep>(manager));
  window.AddEventCallback(kSystemEventWakeUp, owner,
                          StepOf<&AppLifecycleInfoManager::OnSystemWakeUp>(manager));
}

void UninitializeAppLifecycleManager() {
  std::shared_ptr<AppLifecycleInfoManager> manager;
  {
    ManagerSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    manager.swap(slot.manager);
  }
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
