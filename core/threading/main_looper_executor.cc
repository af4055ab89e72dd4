/*
 * Supplies the main looper as the executor for the future code.
 */
#include "common/include/future.h"
#include "core/threading/looper_thread.h"

namespace base::future::internal {

std::shared_ptr<base::RunnableExecutor> MainLooperExecutor() {
  return base::threading::LooperThread::MainLooper();
}

}  // namespace base::future::internal
