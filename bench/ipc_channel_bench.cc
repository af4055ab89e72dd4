// Round trips and one-way messages over the library's IPC channels (server
// and client in this process, each on its own looper thread), beside
// ZeroMQ's ipc:// transport (PAIR sockets, the echo end on a thread of its
// own) and a raw libuv pipe whose loop thread echoes what it reads, in one
// run. Bodies of 64 B, 1 KiB and 64 KiB.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <uv.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/log/log.h"
#include "common/utils/crypto_util.h"
#include "core/processing/ipc_client_channel.h"
#include "core/processing/ipc_server_channel.h"
#include "core/threading/looper_thread.h"
#include "platform/named_pipe.h"
#include "tests/support/temp_dir.h"

#ifdef HB_BENCH_HAVE_ZMQ
#include <zmq.h>
#endif

namespace {

using base::processing::IPCClientChannel;
using base::processing::IPCMessage;
using base::threading::LooperThread;

// ---- The library's channels ----

class Signal {
 public:
  void Notify() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    // Wakes every waiter, as each may be waiting for a different count.
    cv_.notify_all();
  }
  // Waits for a running total and consumes nothing: if the count is already 5, WaitFor(3) returns
  // at once. There is no timeout, so an event that does not come blocks the caller for good.
  void WaitFor(uint64_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return count_ >= count; });
  }
  uint64_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t count_ = 0;
};

// Echoes every request as a reply; counts every plain message.
class EchoServer : public base::processing::IPCServerChannel::Delegate,
                   public IPCClientChannel::Delegate {
 public:
  void OnNewChannel(std::shared_ptr<IPCClientChannel> channel) override {
    // Must come before the move below, which empties the local pointer. Only the latest channel is
    // kept.
    channel->SetDelegate(this);
    channel_ = std::move(channel);
  }
  void OnListenResult(int) override { listening.Notify(); }
  void OnConnected(IPCClientChannel*) override {}
  void OnMessage(IPCClientChannel* channel, std::shared_ptr<IPCMessage> message) override {
    // The message types are this benchmark's own convention: 1 is sent by the round trip and wants
    // an answer, 2 is sent one way and is only counted.
    if (message->type() == 2) {
      received.Notify();
      return;
    }
    IPCMessage::Request reply(message->type());
    reply.is_reply = true;
    // The reply carries the id of its request. BM_LibraryRoundTrip has one message under way and
    // stops for good if an answer is missing.
    reply.id = message->id();
    auto answer = base::processing::CreateIPCMessage(reply);
    // The body is read out and written into a new message, so a round trip includes unpacking and
    // repacking it on the server side.
    std::string body = message->ReadString();
    answer->WriteString(body);
    channel->Send(answer, nullptr, nullptr);
  }
  void OnDisconnected(IPCClientChannel*) override {}

  Signal listening;
  Signal received;

 private:
  std::shared_ptr<IPCClientChannel> channel_;
};

class ClientEvents : public IPCClientChannel::Delegate {
 public:
  void OnConnected(IPCClientChannel*) override { connected.Notify(); }
  // Empty because the round trip takes its replies in the callback given to Send.
  void OnMessage(IPCClientChannel*, std::shared_ptr<IPCMessage>) override {}
  void OnDisconnected(IPCClientChannel*) override {}
  Signal connected;
};

// Removed at exit; the pipes and sockets in it live to the end of the run.
const hbtest::TempDir& BenchDir() {
  static const hbtest::TempDir dir("hb-ipc-bench");
  return dir;
}

// One server and one connected client for the whole run.
struct LibraryPair {
  // The order matters: the key, the pipe directory and the loopers are set up before a channel is
  // created, and the client connects only after the listen result has arrived. The server runs on
  // the io looper and the client on the worker looper, while this thread blocks in the two waits.
  LibraryPair() {
    base::log::SetLogLevel(3);
    util::crypto::SetContentKey("0123456789ABCDEF0123456789ABCDEF", "FEDCBA9876543210");
    platform::pipe::internal::SetPipeDirectoryForTesting(BenchDir().File("pipes"));
    LooperThread::InitializeLoopers("bench");
    auto request = std::make_unique<base::processing::IPCServerChannel::Request>();
    request->name = "bench";
    server = base::processing::CreateIPCServerChannel(std::move(request), LooperThread::IOLooper(),
                                                      &echo, LooperThread::IOLooper());
    server->StartListen();
    echo.listening.WaitFor(1);
    auto client_request = std::make_unique<IPCClientChannel::Request>();
    client_request->name = "bench";
    client = base::processing::CreateIPCClientChannel(
        std::move(client_request), LooperThread::WorkerLooper(), LooperThread::WorkerLooper());
    // Set before Connect so that OnConnected cannot be missed, which would leave the wait below
    // hanging.
    client->SetDelegate(&events);
    client->Connect();
    events.connected.WaitFor(1);
  }

  EchoServer echo;
  ClientEvents events;
  std::shared_ptr<base::processing::IPCServerChannel> server;
  std::shared_ptr<IPCClientChannel> client;
};

// Built on first use, and the benchmarks call it ahead of their timed loop, so set-up is not
// measured. As the pair is not destroyed, its delegates stay valid for the looper threads during
// exit.
LibraryPair& Library() {
  static LibraryPair* pair = new LibraryPair;  // lives to the end of the run
  return *pair;
}

void BM_LibraryRoundTrip(benchmark::State& state) {
  LibraryPair& pair = Library();
  const std::string body(state.range(0), 'b');
  Signal replies;
  uint64_t sent = 0;
  for (auto _ : state) {
    auto message = base::processing::CreateIPCMessage(1);
    message->WriteString(body);
    pair.client->Send(
        message, [&](IPCMessage*, std::shared_ptr<IPCMessage>) { replies.Notify(); },
        LooperThread::WorkerLooper());
    // The expected total grows with each message: the third iteration waits for a count of 3. Only
    // one message is therefore in flight at a time.
    replies.WaitFor(++sent);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LibraryOneWay(benchmark::State& state) {
  LibraryPair& pair = Library();
  const std::string body(state.range(0), 'b');
  // The echo server outlives this call, and the function may be called several times with
  // different iteration counts, so earlier messages are already in the count. With a start of 5000
  // and 2000 sent, the final wait is for 7000.
  const uint64_t start = pair.echo.received.count();
  uint64_t sent = 0;
  for (auto _ : state) {
    auto message = base::processing::CreateIPCMessage(2);
    message->WriteString(body);
    pair.client->Send(message, nullptr, nullptr);
    ++sent;
  }
  // Lies outside the timed loop, so the time measured is that of building and sending. It keeps
  // leftover messages from spilling into the next benchmark.
  pair.echo.received.WaitFor(start + sent);
  state.SetItemsProcessed(state.iterations());
}

// ---- Raw libuv pipe: the loop thread echoes what it reads ----

struct UvEcho {
  UvEcho() {
    // fds[0] is the benchmark's end and stays blocking, which ReadAll relies on; fds[1] goes to
    // the loop. A frame written before the loop runs waits in the socket buffer.
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    thread = std::thread([this] {
      uv_loop_init(&loop);
      uv_pipe_init(&loop, &pipe, 0);
      uv_pipe_open(&pipe, fds[1]);
      pipe.data = this;
      uv_read_start(
          reinterpret_cast<uv_stream_t*>(&pipe),
          [](uv_handle_t* handle, size_t, uv_buf_t* buffer) {
            // Every read gets the same buffer. That works because the read callback writes the
            // whole echo before it returns, so no read can overwrite bytes still to be sent.
            auto* self = static_cast<UvEcho*>(handle->data);
            *buffer = uv_buf_init(self->read_buffer, sizeof(self->read_buffer));
          },
          [](uv_stream_t* stream, ssize_t nread, const uv_buf_t* buffer) {
            if (nread <= 0) return;
            uv_buf_t out = uv_buf_init(buffer->base, static_cast<unsigned int>(nread));
            while (out.len > 0) {  // the echo blocks its loop, as a ping-pong may
              // May take only part of the data, or return a negative code when the socket is full;
              // the loop then tries again. If 40000 of 65556 bytes go out, base moves on by 40000
              // and 25556 remain.
              int written = uv_try_write(stream, &out, 1);
              if (written > 0) {
                out.base += written;
                out.len -= static_cast<unsigned int>(written);
              }
            }
          });
      uv_run(&loop, UV_RUN_DEFAULT);
    });
  }
  int fds[2];
  uv_loop_t loop;
  uv_pipe_t pipe;
  // 131072 bytes, enough for the largest frame here: 16 + 4 + 65536 = 65556.
  char read_buffer[1 << 17];
  std::thread thread;
};

UvEcho& RawEcho() {
  // Not deleted: its thread is not joined, and destroying a joinable std::thread ends the process.
  static UvEcho* echo = new UvEcho;
  return *echo;
}

// A stream socket may return a frame in pieces, so reads continue until size bytes are in. End of
// file or an error returns early and leaves the rest of the buffer as it was.
void ReadAll(int fd, char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n <= 0) return;
    got += static_cast<size_t>(n);
  }
}

void BM_RawUvPipeRoundTrip(benchmark::State& state) {
  UvEcho& echo = RawEcho();
  std::string frame(16 + 4 + state.range(0), 'b');  // the same bytes a channel frame carries
  std::string back(frame.size(), '\0');
  for (auto _ : state) {
    (void)!write(echo.fds[0], frame.data(), frame.size());
    ReadAll(echo.fds[0], back.data(), back.size());
  }
  state.SetItemsProcessed(state.iterations());
}

#ifdef HB_BENCH_HAVE_ZMQ
// ---- ZeroMQ ipc:// ----

struct ZmqPair {
  ZmqPair() {
    context = zmq_ctx_new();
    const std::string endpoint = "ipc://" + BenchDir().File("zmq");
    echo_socket = zmq_socket(context, ZMQ_PAIR);
    zmq_bind(echo_socket, endpoint.c_str());
    client_socket = zmq_socket(context, ZMQ_PAIR);
    zmq_connect(client_socket, endpoint.c_str());
    // ZeroMQ sockets must not be used by two threads at once; from here on only this thread
    // touches echo_socket.
    echo = std::thread([this] {
      std::string buffer(1 << 17, '\0');
      for (;;) {
        // Returns the full message length even if it had to cut the message, so the buffer must
        // hold the largest body: 65536 fits in 131072.
        int n = zmq_recv(echo_socket, buffer.data(), buffer.size(), 0);
        if (n < 0) return;
        // The first byte decides: bodies of 'o' are dropped, while 'b' and the 'p' ping are sent
        // back.
        if (n > 0 && buffer[0] == 'o') continue;  // one-way
        zmq_send(echo_socket, buffer.data(), static_cast<size_t>(n), 0);
      }
    });
  }
  void* context;
  void* echo_socket;
  void* client_socket;
  std::thread echo;
};

ZmqPair& Zmq() {
  static ZmqPair* pair = new ZmqPair;
  return *pair;
}

void BM_ZmqRoundTrip(benchmark::State& state) {
  ZmqPair& pair = Zmq();
  std::string message(state.range(0), 'b');
  std::string back(message.size() + 16, '\0');
  for (auto _ : state) {
    zmq_send(pair.client_socket, message.data(), message.size(), 0);
    zmq_recv(pair.client_socket, back.data(), back.size(), 0);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ZmqOneWay(benchmark::State& state) {
  ZmqPair& pair = Zmq();
  std::string message(state.range(0), 'o');
  for (auto _ : state) zmq_send(pair.client_socket, message.data(), message.size(), 0);
  // The pair socket's queue may still hold some; a round trip drains it.
  std::string ping = "p", back(16, '\0');
  // Messages on a PAIR connection keep their order, so the answer to the ping shows that the echo
  // thread has taken every one-way message before it.
  zmq_send(pair.client_socket, ping.data(), ping.size(), 0);
  zmq_recv(pair.client_socket, back.data(), back.size(), 0);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ZmqRoundTrip)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_ZmqOneWay)->Arg(64)->Arg(1024)->Arg(65536);
#endif

// Sizes above 64 KiB must still fit the 128 KiB buffers of the raw pipe and ZeroMQ echoes.
BENCHMARK(BM_LibraryRoundTrip)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_LibraryOneWay)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_RawUvPipeRoundTrip)->Arg(64)->Arg(1024)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
