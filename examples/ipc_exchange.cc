/*
 * Sends one text over an IPC channel between two looper threads of this process and checks that a
 * non-empty reply comes back. Answerer serves the pipe on the io looper, Caller watches the client
 * channel on the worker looper, and the main thread pumps messages through three stages:
 * listening, login and request. Each stage starts only after the one before has succeeded, and the
 * content key is set ahead of them all because the handshake needs it. Both delegates live on the
 * stack of RunIpcExchange, declared before the channels that point to them.
 */
#include "examples/ipc_exchange.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "common/utils/crypto_util.h"
#include "core/processing/ipc_client_channel.h"
#include "core/processing/ipc_server_channel.h"
#include "core/threading/looper_thread.h"
#include "platform/message_window.h"

namespace {

using base::processing::IPCClientChannel;
using base::processing::IPCMessage;
using base::threading::LooperThread;

constexpr uint32_t kGreeting = 1;

// Answers every request with its text turned to upper case.
class Answerer : public base::processing::IPCServerChannel::Delegate,
                 public IPCClientChannel::Delegate {
 public:
  // The kept channel is shared and may outlive this object, so its pointer back is cleared here.
  ~Answerer() override {
    if (channel_) channel_->SetDelegate(nullptr);
  }
  void OnNewChannel(std::shared_ptr<IPCClientChannel> channel) override {
    // Must come before the move, which leaves the parameter empty. Only one channel is kept: a
    // later connection replaces it.
    channel->SetDelegate(this);
    channel_ = std::move(channel);
  }
  void OnListenResult(int result) override { listen_result = result; }
  void OnConnected(IPCClientChannel*) override {}
  void OnMessage(IPCClientChannel* channel, std::shared_ptr<IPCMessage> request) override {
    std::string text = request->ReadString();
    // toupper accepts only EOF and unsigned char values, so the cast keeps bytes above 127 from
    // reaching it as negative numbers.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    IPCMessage::Request reply(request->type());
    reply.is_reply = true;
    reply.id = request->id();
    auto answer = base::processing::CreateIPCMessage(reply);
    answer->WriteString(text);
    channel->Send(answer, nullptr, nullptr);
  }
  void OnDisconnected(IPCClientChannel*) override {}

  // 1 means no result yet: RunIpcExchange waits for any other value and takes only 0 as success.
  std::atomic<int> listen_result{1};

 private:
  std::shared_ptr<IPCClientChannel> channel_;
};

class Caller : public IPCClientChannel::Delegate {
 public:
  void OnConnected(IPCClientChannel*) override { connected = true; }
  void OnMessage(IPCClientChannel*, std::shared_ptr<IPCMessage>) override {}
  void OnDisconnected(IPCClientChannel*) override { failed = true; }
  std::atomic<bool> connected{false};
  std::atomic<bool> failed{false};
};

// Both ends prove the same key pair; the host draws one for the run.
void SetRandomContentKey() {
  std::string key = util::crypto::RandomBytes(16);
  std::string iv = util::crypto::RandomBytes(8);
  for (std::string* text : {&key, &iv}) {
    for (char& c : *text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  util::crypto::SetContentKey(key, iv);
}

bool Pump(const std::function<bool()>& done) {
  return platform::window::RunUntil(done, std::chrono::seconds(30));
}

}  // namespace

bool RunIpcExchange() {
  SetRandomContentKey();
  // The process id gives two hosts running at the same time different pipe names.
  const std::string name = "example_host_" + std::to_string(getpid());
  Answerer answerer;
  auto server_request = std::make_unique<base::processing::IPCServerChannel::Request>();
  server_request->name = name;
  auto server = base::processing::CreateIPCServerChannel(
      std::move(server_request), LooperThread::IOLooper(), &answerer, LooperThread::IOLooper());
  server->StartListen();
  if (!Pump([&] { return answerer.listen_result.load() != 1; }) || answerer.listen_result != 0) {
    std::fprintf(stderr, "ipc: listen failed: %d\n", answerer.listen_result.load());
    return false;
  }

  Caller caller;
  auto request = std::make_unique<IPCClientChannel::Request>();
  request->name = name;
  auto channel = base::processing::CreateIPCClientChannel(
      std::move(request), LooperThread::WorkerLooper(), LooperThread::WorkerLooper());
  channel->SetDelegate(&caller);
  channel->Connect();
  // A disconnect before login ends the wait too, instead of letting it run for the full 30
  // seconds.
  if (!Pump([&] { return caller.connected || caller.failed; }) || !caller.connected) {
    std::fprintf(stderr, "ipc: the channel did not log in\n");
    return false;
  }

  const std::string text = "hello over a named pipe";
  auto question = base::processing::CreateIPCMessage(kGreeting);
  question->WriteString(text);
  std::string answer;
  bool answered = false;
  channel->Send(
      question,
      [&](IPCMessage*, std::shared_ptr<IPCMessage> reply) {
        // A null reply leaves the answer empty but still ends the wait; the emptiness check below
        // then turns it into a false result.
        answer = reply ? reply->ReadString() : "";
        answered = true;
      },
      nullptr);  // the reply comes to the main looper, this thread
  bool ok = Pump([&] { return answered; }) && !answer.empty();
  std::printf("ipc request on \\\\.\\pipe\\%s: %s\nipc reply: %s\n", name.c_str(), text.c_str(),
              answer.c_str());
  // Detached first, so that the disconnect that follows is not reported to caller as a failure.
  channel->SetDelegate(nullptr);
  channel->Disconnect();
  server->Stop();
  return ok;
}
