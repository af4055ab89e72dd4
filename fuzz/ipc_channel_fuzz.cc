// Arbitrary chunks into either end's read handling, without a socket: the
// handshake, the caps and the message loop must neither crash nor leak,
// whatever arrives. Byte 0 picks the end (bit 0); each chunk is a length
// byte and that many bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/log/log.h"
#include "common/utils/crypto_util.h"
#include "core/processing/ipc_client_channel_impl.h"
#include "core/threading/looper_thread.h"

namespace {

using base::processing::IPCClientChannel;
using base::processing::IPCClientChannelImpl;

// The looper "empty": notifications, replies and timers go nowhere.
std::shared_ptr<base::threading::Looper> Nowhere() {
  return base::threading::LooperThread::LooperById(42);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::log::SetLogPrintf(false);
  util::crypto::SetContentKey("0123456789ABCDEF0123456789ABCDEF", "FEDCBA9876543210");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto request = std::make_unique<IPCClientChannel::Request>();
  static int fake_pipe;  // never touched: the channel only stores it
  if (data[0] & 1) request->pipe = reinterpret_cast<uv_pipe_s*>(&fake_pipe);
  auto channel = std::make_shared<IPCClientChannelImpl>(std::move(request), Nowhere(), Nowhere());
  channel->DetachForTesting();
  size_t at = 1;
  while (at < size) {
    size_t length = std::min<size_t>(data[at], size - at - 1);
    channel->HandleReadForTesting(reinterpret_cast<const char*>(data + at + 1), length);
    at += 1 + length;
  }
  return 0;
}
