// The TCP connection beside a bare libuv client and Boost.Asio, against one
// reading peer on loopback in the same run: bulk throughput (1 GiB in
// 64 KiB buffers; MB/s and the client thread's CPU seconds) and the
// round-trip time of one byte. Figures are medians of the repetitions.
//
// The peer reads a mode byte: 'B' sinks kBulkBytes and answers one byte,
// 'E' echoes every read.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <uv.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/net/tcp_net_connection_impl.h"
#include "core/threading/looper_thread.h"

#if HB_BENCH_HAVE_ASIO
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#endif

namespace {

// One bulk round is 1 GiB / 64 KiB = 16384 buffers with no remainder, so a sender that counts up
// from zero in whole buffers lands exactly on the total at which the peer answers.
constexpr size_t kBufferBytes = 64 * 1024;
constexpr uint64_t kBulkBytes = 1ULL << 30;
// The two asynchronous clients queue 16 * 64 KiB = 1 MiB up front and then add a buffer per
// completed write, so the socket still has data to take while a completion is handled.
constexpr int kInFlight = 16;
constexpr int kRoundTrips = 20000;

// The clock chooses whose CPU time is read: the calling thread's, or another thread's through an
// id fetched there. 2 s and 500000000 ns come back as 2.5.
double ThreadCpuSeconds(clockid_t clock) {
  timespec now = {};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// ---- The peer ----

class ReadingPeer {
 public:
  // The zeroed address leaves port 0, so the kernel picks a free port; getsockname must follow
  // bind to learn it. listen precedes the thread, so clients can connect as soon as the
  // constructor returns.
  ReadingPeer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listen_fd_, 16);
    thread_ = std::thread([this] { AcceptLoop(); });
  }
  ~ReadingPeer() {
    // Shutting the socket down wakes an accept4 blocked in the other thread; it fails, AcceptLoop
    // returns and join can finish. join also waits for a connection still being served.
    shutdown(listen_fd_, SHUT_RDWR);
    close(listen_fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void AcceptLoop() {
    for (;;) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      int one = 1;
      // Without this, Nagle's algorithm could hold back small replies and distort the round-trip
      // figures.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      // Connections are served one after another: a second client can connect through the backlog
      // but gets no answer until the first has closed.
      Serve(fd);
      close(fd);
    }
  }
  static void Serve(int fd) {
    std::vector<char> buffer(256 * 1024);
    char mode = 0;
    // The mode byte is read on its own, so payload that arrived right behind it stays in the
    // socket for the loop below and is counted in full.
    if (recv(fd, &mode, 1, MSG_WAITALL) != 1) return;
    uint64_t total = 0;
    for (;;) {
      ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      if (mode == 'E') {
        // A short or failed send ends the connection; going on would leave the client waiting for
        // bytes that were dropped.
        if (send(fd, buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
        continue;
      }
      total += static_cast<uint64_t>(n);
      if (total >= kBulkBytes) {
        char done = 'D';
        send(fd, &done, 1, MSG_NOSIGNAL);
        // Starting from zero again lets one connection carry several bulk rounds, each answered
        // with its own byte.
        total = 0;
      }
    }
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Built on first use and shared by the clients. The object is never deleted, so its thread is not
// joined at exit.
ReadingPeer& Peer() {
  static ReadingPeer* peer = new ReadingPeer;
  return *peer;
}

std::shared_ptr<std::vector<uint8_t>> Bytes(size_t size, char value) {
  return std::make_shared<std::vector<uint8_t>>(size, static_cast<uint8_t>(value));
}

// ---- This library's connection, on the io looper ----

class BenchDelegate : public base::net::NetConnection::Delegate {
 public:
  enum class Mode { kBulk, kEcho };
  Mode mode = Mode::kBulk;
  base::net::TcpNetConnectionImpl* connection = nullptr;
  std::shared_ptr<std::vector<uint8_t>> chunk = Bytes(kBufferBytes, 'x');
  std::shared_ptr<std::vector<uint8_t>> one = Bytes(1, 'p');
  uint64_t queued = 0;
  int trips_left = 0;
  std::promise<void> connected;
  std::promise<void> done;

  void OnConnected() override { connected.set_value(); }
  void OnTlsHandshaked() override {}
  void OnSocks5Handshaked() override {}
  void OnDataSent(unsigned long long) override {
    if (mode == Mode::kBulk && queued < kBulkBytes) SendChunk();
  }
  void OnDataReceived(uint8_t*, unsigned long long) override {
    // In bulk mode the peer's answer ends the round. In echo mode the count covers the trip just
    // finished: from 20000, the first 19999 answers each send again and the last sets done.
    if (mode == Mode::kBulk || --trips_left == 0) {
      done.set_value();
    } else {
      connection->Send(one);
    }
  }
  void OnDisconnected(base::net::ConnectionErrCode, int) override {}

  void SendChunk() {
    // Counted when handed over rather than when sent, so completions stop adding chunks once the
    // whole round is queued.
    queued += chunk->size();
    connection->Send(chunk);  // the same bytes each time, shared, never copied
  }
};

struct OurClient {
  std::shared_ptr<base::threading::Looper> io;
  std::shared_ptr<BenchDelegate> delegate = std::make_shared<BenchDelegate>();
  std::shared_ptr<base::net::TcpNetConnectionImpl> connection;
  // CPU clock of the looper thread, where the connection does its work; the benchmark thread reads
  // it from outside.
  clockid_t io_clock;

  OurClient(char mode) {
    base::threading::LooperThread::InitializeLoopers("bench");
    io = base::threading::LooperThread::IOLooper();
    auto properties = std::make_shared<base::net::NetConnectionProperties>();
    properties->host = "127.0.0.1";
    properties->port = Peer().port();
    properties->enable_trace_log = false;
    connection = std::make_shared<base::net::TcpNetConnectionImpl>(properties, delegate);
    // The delegate must exist before the connection, whose constructor takes it, so the pointer
    // back is filled in afterwards and before any callback can use it.
    delegate->connection = connection.get();
    Run([&] {
      // Has to run inside the looper task: outside it, pthread_self would name the benchmark
      // thread and the wrong CPU time would be measured.
      pthread_getcpuclockid(pthread_self(), &io_clock);
      sockaddr_in address;
      uv_ip4_addr("127.0.0.1", Peer().port(), &address);
      connection->Connect("127.0.0.1", &address);
      // The peer takes the first byte it reads as the mode, so this is handed over in the same
      // task as Connect, ahead of the benchmark's own data.
      connection->Send(Bytes(1, mode));
    });
    delegate->connected.get_future().wait();
  }
  ~OurClient() {
    // Disconnect runs on the looper, so the loopers may be torn down only after this and after the
    // connection is released.
    Run([&] { connection->Disconnect(); });
    connection.reset();
    base::threading::LooperThread::UnInitializeLoopers();
  }
  // Runs fn on the io looper and blocks until it has returned. The wait is what allows capturing
  // locals by reference, both here and in the callers' lambdas.
  void Run(const std::function<void()>& fn) {
    std::promise<void> ran;
    io->PostRunnable(
        [&] {
          fn();
          ran.set_value();
        },
        0);
    ran.get_future().wait();
  }
  void Bulk() {
    // A promise can be fulfilled once, so each round needs a new one, in place before traffic that
    // could complete it starts.
    delegate->done = std::promise<void>();
    auto done = delegate->done.get_future();
    Run([&] {
      delegate->queued = 0;
      for (int i = 0; i < kInFlight; ++i) delegate->SendChunk();
    });
    done.wait();
  }
  void RoundTrips() {
    delegate->mode = BenchDelegate::Mode::kEcho;
    delegate->done = std::promise<void>();
    auto done = delegate->done.get_future();
    Run([&] {
      delegate->trips_left = kRoundTrips;
      connection->Send(delegate->one);
    });
    done.wait();
  }
};

void BM_Bulk_TcpNetConnection(benchmark::State& state) {
  OurClient client('B');
  double cpu = 0;
  for (auto _ : state) {
    // Both readings use the looper thread's clock, so the peer's CPU time and this thread's
    // waiting stay out of cpu_s.
    double start = ThreadCpuSeconds(client.io_clock);
    client.Bulk();
    cpu += ThreadCpuSeconds(client.io_clock) - start;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulkBytes));
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

void BM_RoundTrip_TcpNetConnection(benchmark::State& state) {
  OurClient client('E');
  for (auto _ : state) client.RoundTrips();
  // One iteration is 20000 trips, so items per second is the trip rate and its inverse the mean
  // round-trip time.
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

// ---- A bare libuv client on this thread ----

struct UvClient {
  uv_loop_t loop;
  uv_tcp_t tcp;
  std::vector<char> chunk = std::vector<char>(kBufferBytes, 'x');
  char one = 'p';
  char read_buffer[65536];
  uint64_t queued = 0;
  int trips_left = 0;
  bool echo = false;
  bool done = false;

  explicit UvClient(char mode) {
    uv_loop_init(&loop);
    uv_tcp_init(&loop, &tcp);
    // No socket exists yet; libuv keeps the setting and applies it when the connect opens one.
    uv_tcp_nodelay(&tcp, 1);
    tcp.data = this;
    sockaddr_in address;
    uv_ip4_addr("127.0.0.1", Peer().port(), &address);
    uv_connect_t connect;
    uv_tcp_connect(&connect, &tcp, reinterpret_cast<sockaddr*>(&address),
                   [](uv_connect_t*, int) {});
    // With no read started, the pending connect is all that keeps the loop alive, so this returns
    // once its callback has run. That is why the request can live on the stack.
    uv_run(&loop, UV_RUN_DEFAULT);
    uv_read_start(
        reinterpret_cast<uv_stream_t*>(&tcp),
        [](uv_handle_t* h, size_t, uv_buf_t* buf) {
          // One buffer serves every read, because the read callback looks at the length and never
          // at the bytes.
          auto* self = static_cast<UvClient*>(h->data);
          *buf = uv_buf_init(self->read_buffer, sizeof(self->read_buffer));
        },
        [](uv_stream_t* s, ssize_t n, const uv_buf_t*) {
          auto* self = static_cast<UvClient*>(s->data);
          if (n <= 0) return;
          if (!self->echo || --self->trips_left == 0) {
            self->done = true;
            // The active read would keep uv_run going indefinitely, so the loop has to be stopped
            // explicitly when the round is over.
            uv_stop(&self->loop);
          } else {
            self->Write(&self->one, 1);
          }
        });
    Write(&mode, 1);
  }
  ~UvClient() {
    // Closing finishes inside the loop, so it must run once more; uv_loop_close reports busy while
    // a handle is still open.
    uv_close(reinterpret_cast<uv_handle_t*>(&tcp), nullptr);
    uv_run(&loop, UV_RUN_DEFAULT);
    uv_loop_close(&loop);
  }
  void Write(char* data, size_t len) {
    // The request must outlive this call, so it is on the heap and its callback frees it. libuv
    // copies the uv_buf_t but not the bytes behind it, which must stay valid until the write
    // completes.
    auto* request = new uv_write_t;
    uv_buf_t buf = uv_buf_init(data, static_cast<unsigned int>(len));
    uv_write(request, reinterpret_cast<uv_stream_t*>(&tcp), &buf, 1, [](uv_write_t* r, int) {
      auto* self = static_cast<UvClient*>(r->handle->data);
      delete r;
      // In bulk mode a finished write brings the next chunk; in echo mode the read callback does
      // the sending.
      if (!self->echo && self->queued > 0 && self->queued < kBulkBytes) self->WriteChunk();
    });
  }
  void WriteChunk() {
    queued += chunk.size();
    Write(chunk.data(), chunk.size());
  }
  void Bulk() {
    queued = 0;
    done = false;
    for (int i = 0; i < kInFlight; ++i) WriteChunk();
    while (!done) uv_run(&loop, UV_RUN_DEFAULT);
  }
  void RoundTrips() {
    echo = true;
    done = false;
    trips_left = kRoundTrips;
    Write(&one, 1);
    while (!done) uv_run(&loop, UV_RUN_DEFAULT);
  }
};

void BM_Bulk_BareLibuv(benchmark::State& state) {
  UvClient client('B');
  double cpu = 0;
  for (auto _ : state) {
    // The loop runs inside Bulk on this thread, so the calling thread's clock covers the client's
    // work.
    double start = ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    client.Bulk();
    cpu += ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulkBytes));
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

void BM_RoundTrip_BareLibuv(benchmark::State& state) {
  UvClient client('E');
  for (auto _ : state) client.RoundTrips();
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

// ---- Boost.Asio, blocking calls on this thread ----

#if HB_BENCH_HAVE_ASIO
struct AsioClient {
  // Needed to construct the socket but never run, since the calls used here are blocking ones.
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket socket{context};

  explicit AsioClient(char mode) {
    socket.connect(
        {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(Peer().port())});
    socket.set_option(boost::asio::ip::tcp::no_delay(true));
    boost::asio::write(socket, boost::asio::buffer(&mode, 1));
  }
};

void BM_Bulk_Asio(benchmark::State& state) {
  AsioClient client('B');
  std::vector<char> chunk(kBufferBytes, 'x');
  double cpu = 0;
  for (auto _ : state) {
    double start = ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    // Exactly 16384 writes. Each returns when its whole buffer has been accepted, so there is one
    // buffer at a time and no queue.
    for (uint64_t sent = 0; sent < kBulkBytes; sent += chunk.size()) {
      boost::asio::write(client.socket, boost::asio::buffer(chunk));
    }
    char done;
    // Waiting for the peer's answer puts the draining of the socket buffers inside the timed part.
    boost::asio::read(client.socket, boost::asio::buffer(&done, 1));
    cpu += ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulkBytes));
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

void BM_RoundTrip_Asio(benchmark::State& state) {
  AsioClient client('E');
  char byte = 'p';
  for (auto _ : state) {
    for (int i = 0; i < kRoundTrips; ++i) {
      boost::asio::write(client.socket, boost::asio::buffer(&byte, 1));
      // The echo overwrites the byte just sent with the same value, so the next pass sends it
      // again.
      boost::asio::read(client.socket, boost::asio::buffer(&byte, 1));
    }
  }
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
#endif

// One iteration per repetition means five separate clients per benchmark, with set-up outside the
// timed loop. Real time is used because part of the work happens on other threads.
#define HB_TCP_BENCH(fn) \
  BENCHMARK(fn)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()

HB_TCP_BENCH(BM_Bulk_TcpNetConnection);
HB_TCP_BENCH(BM_Bulk_BareLibuv);
HB_TCP_BENCH(BM_RoundTrip_TcpNetConnection);
HB_TCP_BENCH(BM_RoundTrip_BareLibuv);
#if HB_BENCH_HAVE_ASIO
HB_TCP_BENCH(BM_Bulk_Asio);
HB_TCP_BENCH(BM_RoundTrip_Asio);
#endif

}  // namespace

BENCHMARK_MAIN();
