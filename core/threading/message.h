#ifndef CORE_THREADING_MESSAGE_H_
#define CORE_THREADING_MESSAGE_H_

// The unit of queued work on a looper. Always held by std::shared_ptr; a
// looper keeps the message from the post until it has run or been dropped,
// and releases it outside its queue lock, so a message's destructor may post
// to or remove from the looper that held it.
//
// Thread safety: a message is run on its looper's thread; what else touches
// it is up to the implementation.

#include <cstdint>

#include "common/include/base_export.h"
#include "common/include/support_weak_shared_from_this.h"

namespace base::threading {

class HB_EXPORT Message : public base::support_weak_shared_from_this<Message> {
 public:
  Message() = default;
  Message(const Message&) = default;
  Message& operator=(const Message&) = default;
  virtual ~Message() = default;

  // Message code; -1 for a wrapped function.
  virtual int32_t What() = 0;
  // Payload; null for a wrapped function.
  virtual void* Data() = 0;
  // Performs the message, on the looper's thread.
  virtual void Run() = 0;
  // Names the message in watchdog reports. Must stay valid as long as the
  // message lives.
  virtual const char* Name() = 0;
};

}  // namespace base::threading

#endif  // CORE_THREADING_MESSAGE_H_
