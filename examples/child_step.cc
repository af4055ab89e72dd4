/*
 * Passes a question from this process to a child copy of its own executable and back. The host
 * writes a content key to a file, listens on a pipe, sets up a data router whose service forwards
 * over that pipe, and starts the child with the pipe's name and the key file. The child loads the
 * key, connects and answers in upper case. Callbacks report through atomics, and the main thread
 * pumps until they change. Closing the channel is what tells the child to end, so the host closes
 * it before waiting for the exit.
 */
#include "examples/child_step.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <memory>

#include "common/include/mutex.h"
#include "common/include/thread_annotations.h"
#include "common/utils/crypto_util.h"
#include "core/datarouter/data_router.h"
#include "core/processing/ipc_client_channel.h"
#include "core/processing/ipc_server_channel.h"
#include "core/processing/process.h"
#include "core/threading/looper_thread.h"
#include "examples/main_thread_pump.h"

namespace example {
namespace {

using base::datarouter::DataRouter;
using base::processing::IPCClientChannel;
using base::processing::IPCMessage;
using base::threading::LooperThread;

// The host passes this after the program's own path; IsIpcChild expects it first, so its caller
// leaves the path out.
constexpr char kChildRole[] = "--ipc-child";
constexpr char kCommand[] = "child.shout";
constexpr uint32_t kShout = 1;
// Bounds the child's wait, so a host that never closes the channel does not keep it running.
constexpr auto kChildWait = std::chrono::seconds(60);

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// 32 and 16 upper-case hexadecimal characters, as SetContentKey wants them.
std::pair<std::string, std::string> RandomContentKey() {
  return {Upper(util::crypto::RandomBytes(16)), Upper(util::crypto::RandomBytes(8))};
}

bool WriteKeyFile(const std::string& path, const std::pair<std::string, std::string>& key) {
  // O_EXCL refuses a path that already exists, so the key goes into a new file, and mode 0600
  // keeps that file to its owner.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = key.first + "\n" + key.second + "\n";
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

bool ReadKeyFile(const std::string& path) {
  std::ifstream in(path);
  std::string key, iv;
  return std::getline(in, key) && std::getline(in, iv) && util::crypto::SetContentKey(key, iv);
}

std::string OwnExecutable() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

// The host's end: the server that accepts the child's channel and the
// channel itself, which the router's service sends on.
class ChildLink : public base::processing::IPCServerChannel::Delegate,
                  public IPCClientChannel::Delegate {
 public:
  ~ChildLink() override { Close(); }

  void OnNewChannel(std::shared_ptr<IPCClientChannel> channel) override {
    channel->SetDelegate(this);
    base::MutexLock lock(mutex_);
    if (!channel_) channel_ = std::move(channel);
  }
  void OnListenResult(int result) override {
    listen_result.store(result);
    WakeMainThread();
  }
  void OnConnected(IPCClientChannel*) override {
    connected.store(true);
    WakeMainThread();
  }
  void OnMessage(IPCClientChannel*, std::shared_ptr<IPCMessage>) override {}
  void OnDisconnected(IPCClientChannel*) override {
    lost.store(true);
    WakeMainThread();
  }

  // Hands out a shared reference, so a sender keeps its channel even if Close empties the slot
  // meanwhile.
  std::shared_ptr<IPCClientChannel> channel() {
    base::MutexLock lock(mutex_);
    return channel_;
  }
  // Takes the channel out under the lock but disconnects outside it, so a callback that needs
  // mutex_ cannot deadlock. A second call, as from the destructor, finds nothing and returns.
  void Close() {
    std::shared_ptr<IPCClientChannel> channel;
    {
      base::MutexLock lock(mutex_);
      channel = std::move(channel_);
    }
    if (!channel) return;
    channel->SetDelegate(nullptr);
    channel->Disconnect();
  }

  // 1 stands for no answer yet; 0 is success, and other values are reported as libuv codes.
  std::atomic<int> listen_result{1};
  std::atomic<bool> connected{false};
  std::atomic<bool> lost{false};

 private:
  base::Mutex mutex_;
  std::shared_ptr<IPCClientChannel> channel_ HB_GUARDED_BY(mutex_);
};

// The service of the router's chain that hands "child.*" requests to the
// child and its reply back as the response.
class ChildForwarder : public DataRouter::HandlerFactory {
 public:
  explicit ChildForwarder(std::shared_ptr<ChildLink> link) : link_(std::move(link)) {}

  std::shared_ptr<DataRouter::Handler> CreateRequestHandler(
      std::shared_ptr<DataRouter::ReqPacket> packet) override {
    // The match is exact: a command such as child.other is declined.
    if (packet->cmd() != kCommand) return nullptr;
    return std::make_shared<Forward>(link_, packet);
  }
  std::shared_ptr<DataRouter::Handler> CreateResponseHandler(
      std::shared_ptr<DataRouter::ReqPacket>, std::shared_ptr<DataRouter::RspPacket>) override {
    return nullptr;
  }

 private:
  class Forward : public DataRouter::Handler {
   public:
    Forward(std::shared_ptr<ChildLink> link, std::shared_ptr<DataRouter::ReqPacket> packet)
        : link_(std::move(link)), packet_(std::move(packet)) {}
    void Handle(Completion completion) override {
      auto channel = link_->channel();
      auto message = base::processing::CreateIPCMessage(kShout);
      // The payload is typeless; this cast relies on AskRouter having put a std::string there
      // under the same command.
      message->WriteString(*static_cast<std::string*>(packet_->data()));
      // The reply may come when this handler is gone, so the callback captures the packet and the
      // completion and not this.
      auto packet = packet_;
      auto reply_to_router = [completion, packet](IPCMessage*, std::shared_ptr<IPCMessage> reply) {
        completion(packet, reply ? base::datarouter::CreateDataRouteResponsePacket(
                                       0, reply->ReadString(), nullptr)
                                 : base::datarouter::CreateDataRouteResponsePacket(
                                       -1, "no reply from the child within 10 s", nullptr));
      };
      // Without a channel, or when Send refuses, the router is answered here instead of by the
      // reply callback.
      if (!channel || !channel->Send(message, reply_to_router, LooperThread::WorkerLooper())) {
        completion(packet_, base::datarouter::CreateDataRouteResponsePacket(
                                -1, "no channel to the child", nullptr));
      }
    }

   private:
    std::shared_ptr<ChildLink> link_;
    std::shared_ptr<DataRouter::ReqPacket> packet_;
  };

  std::shared_ptr<ChildLink> link_;
};

class ChildWatch : public base::processing::Process::Delegate {
 public:
  void OnCreated(base::processing::Process*, int result) override {
    created.store(result);
    // A child that never started has no exit to report, so this ends the waits on exited.
    if (result != 0) exited.store(true);
  }
  void OnExited(base::processing::Process*, int64_t exit_status) override {
    status.store(exit_status);
    exited.store(true);
  }
  std::atomic<int> created{1};
  // Stays -1 if no exit is reported, which cannot pass for the success status 0.
  std::atomic<int64_t> status{-1};
  std::atomic<bool> exited{false};
};

// code and message are plain fields: they are written before done is set and read only after it is
// seen set.
struct RouterAnswer {
  std::atomic<bool> done{false};
  int code = 0;
  std::string message;
};

// Sends the question through the router; the callback runs on the main
// looper, which this thread pumps.
std::string AskRouter(const std::shared_ptr<DataRouter>& router, const std::string& question,
                      std::string* failure) {
  // Shared with the callback, which may still run after the wait below has given up.
  auto answer = std::make_shared<RouterAnswer>();
  auto request = base::datarouter::CreateDataRouterRequest(
      router, kCommand, DataRouter::Payload(new std::string(question), [](void* text) {
        delete static_cast<std::string*>(text);
      }));
  request->Send([answer](DataRouter::Request*, std::shared_ptr<DataRouter::RspPacket> response) {
    answer->code = response ? response->code() : -1;
    answer->message = response ? response->message() : "no service answered";
    answer->done.store(true);
  });
  if (!PumpUntil([&] { return answer->done.load(); }, kStepWait)) {
    *failure = "the router did not answer";
    return "";
  }
  if (answer->code != 0) *failure = answer->message;
  return answer->message;
}

// Waits for the child to end after its channel closed; kills it after the
// wait. Returns its exit status.
int64_t EndChild(base::processing::Process& process, ChildWatch& watch) {
  // Two waits of 10 seconds at most, with the kill between them.
  if (!PumpUntil([&] { return watch.exited.load(); }, std::chrono::seconds(10))) {
    process.Kill();
    PumpUntil([&] { return watch.exited.load(); }, std::chrono::seconds(10));
  }
  return watch.status.load();
}

}  // namespace

StepResult AskChildThroughRouter(const SessionContext& context) {
  const auto key = RandomContentKey();
  const std::string key_file = context.scratch_dir + "/ipc.key";
  // The host installs the key itself and the file carries it to the child, so both ends hold the
  // same one before a channel is made.
  if (!util::crypto::SetContentKey(key.first, key.second) || !WriteKeyFile(key_file, key)) {
    return StepResult::Failed("cannot write the channel's key file " + key_file);
  }
  auto link = std::make_shared<ChildLink>();
  auto server_request = std::make_unique<base::processing::IPCServerChannel::Request>();
  server_request->name =
      "example_host_" + std::to_string(getpid()) + "_" + util::crypto::RandomBytes(4);
  // Copied before the request is moved away; the child's arguments need the name later.
  const std::string pipe = server_request->name;
  auto server = base::processing::CreateIPCServerChannel(
      std::move(server_request), LooperThread::IOLooper(), link.get(), LooperThread::IOLooper());
  server->StartListen();
  if (!PumpUntil([&] { return link->listen_result.load() != 1; }, kStepWait) ||
      link->listen_result.load() != 0) {
    server->Stop();
    return StepResult::Failed("cannot listen on pipe " + pipe + ": libuv code " +
                              std::to_string(link->listen_result.load()));
  }

  auto router = base::datarouter::CreateDataRouter(LooperThread::WorkerLooper());
  router->AddService(std::make_unique<ChildForwarder>(link));
  router->StartService();

  // Declared before process, which is given its address, so it is destroyed after it.
  ChildWatch watch;
  auto request = std::make_unique<base::processing::Process::Request>();
  request->file = OwnExecutable();
  // The first entry is the program by convention; the other three are what RunIpcChild counts.
  request->args = {request->file, kChildRole, pipe, key_file};
  auto process = base::processing::CreateSubProcess(
      std::move(request), LooperThread::WorkerLooper(), LooperThread::MainLooper(), &watch);
  std::string failure;
  std::string answer;
  // Watching exited as well ends the wait early when the child dies before it connects.
  if (!PumpUntil([&] { return link->connected.load() || watch.exited.load(); }, kStepWait) ||
      !link->connected.load()) {
    failure = watch.created.load() < 0
                  ? "the child did not start: libuv code " + std::to_string(watch.created.load())
                  : "the child did not log in on pipe " + pipe;
  } else {
    answer = AskRouter(router, "hello from the data router", &failure);
  }
  // The teardown runs after a failed start or answer too; the failure is returned only once it is
  // done.
  server->Stop();
  link->Close();  // the child ends when its channel closes
  const int64_t status = EndChild(*process, watch);
  router.reset();
  if (!failure.empty()) return StepResult::Failed(failure);
  if (status != 0) {
    return StepResult::Failed("the child answered but exited with status " +
                              std::to_string(status));
  }
  return StepResult::Ok("the data router's request reached the child over IPC; it answered \"" +
                        answer + "\" and exited with 0");
}

bool IsIpcChild(const std::vector<std::string>& args) {
  return !args.empty() && args[0] == kChildRole;
}

namespace {

// The child's end: answers every request, ends when the channel does.
class Answerer : public IPCClientChannel::Delegate {
 public:
  void OnConnected(IPCClientChannel*) override {}
  void OnMessage(IPCClientChannel* channel, std::shared_ptr<IPCMessage> request) override {
    IPCMessage::Request reply(request->type());
    reply.is_reply = true;
    // The request's id and the reply mark let the host pair this with the Send that waits for it.
    reply.id = request->id();
    auto answer = base::processing::CreateIPCMessage(reply);
    // From a child with pid 4711, "hello" comes back as "HELLO (from child pid 4711)".
    answer->WriteString(Upper(request->ReadString()) + " (from child pid " +
                        std::to_string(getpid()) + ")");
    channel->Send(answer, nullptr, nullptr);
  }
  void OnDisconnected(IPCClientChannel*) override {
    ended.store(true);
    WakeMainThread();
  }
  std::atomic<bool> ended{false};
};

}  // namespace

int RunIpcChild(const std::vector<std::string>& args) {
  // Exit code 2 means a wrong argument count or an unusable key; the key is set before a channel
  // exists.
  if (args.size() != 3 || !ReadKeyFile(args[2])) return 2;
  LooperThread::InitializeLoopers("child");
  Answerer answerer;
  auto request = std::make_unique<IPCClientChannel::Request>();
  request->name = args[1];
  auto channel = base::processing::CreateIPCClientChannel(
      std::move(request), LooperThread::IOLooper(), LooperThread::IOLooper());
  channel->SetDelegate(&answerer);
  channel->Connect();
  // False when kChildWait ran out first, which becomes exit code 1.
  bool ended = PumpUntil([&] { return answerer.ended.load(); }, kChildWait);
  // answerer lives on this stack, so the channel lets go of it before the disconnect and before
  // either is destroyed.
  channel->SetDelegate(nullptr);
  channel->Disconnect();
  LooperThread::UnInitializeLoopers();
  return ended ? 0 : 1;
}

}  // namespace example
