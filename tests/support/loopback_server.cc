/*
 * Runs a scripted TCP server on loopback for tests of client code. The constructor binds an
 * ephemeral port and starts an accept thread; each accepted connection gets a record, a script
 * chosen by its index and a thread that runs the script's steps in order. Steps read, send, sleep
 * or close through ServerConnection, which appends what arrives to the record. Test threads wait
 * on those records through one mutex and condition variable. A wake pipe beside each socket poll
 * lets Stop interrupt the threads, which it then joins.
 */
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace hbtest {

// What one connection leaves for the test to inspect. The server owns it and its mutex guards it,
// so it stays readable after the connection's thread has ended.
struct ServerConnection::Record {
  std::string received;
  bool done = false;
};

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A socket of the address's family bound to it on `port` (0: ephemeral).
int BoundSocket(const std::string& address, int port, int* bound_port, bool reuse_address = true) {
  sockaddr_storage storage = {};
  socklen_t length = 0;
  int family = address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
  if (family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) != 1) return -1;
    length = sizeof(*in6);
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &in4->sin_addr) != 1) return -1;
    // Loopback only: the tests never listen anywhere else.
    if ((ntohl(in4->sin_addr.s_addr) >> 24) != 127) return -1;
    length = sizeof(*in4);
  }
  // For IPv6 only this exact spelling is accepted; other forms of the same address are refused.
  if (family == AF_INET6 && address != "::1") return -1;
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  if (reuse_address) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    close(fd);
    return -1;
  }
  // With port 0 the system picks the port at bind, so it is read back from the socket.
  socklen_t size = sizeof(storage);
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size);
  *bound_port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}

}  // namespace

// ---- Script ----

ServerScript& ServerScript::Read(size_t n) {
  // A step returns true to go on to the next one and false to end the script. Bytes beyond n stay
  // unconsumed for later steps.
  steps_.push_back([n](ServerConnection& c) {
    while (c.Unconsumed().size() < n) {
      if (!c.ReadSome()) return false;
    }
    c.Consume(n);
    return true;
  });
  return *this;
}

ServerScript& ServerScript::ReadUntil(std::string text) {
  // Searches all unconsumed bytes again after each read, so a text split over two reads is found.
  // For "END" in "abENDcd", at is 2, 5 bytes are consumed and "cd" remains.
  steps_.push_back([text](ServerConnection& c) {
    size_t at;
    while ((at = c.Unconsumed().find(text)) == std::string::npos) {
      if (!c.ReadSome()) return false;
    }
    c.Consume(at + text.size());
    return true;
  });
  return *this;
}

ServerScript& ServerScript::Send(std::string bytes) {
  steps_.push_back([bytes](ServerConnection& c) {
    // Held bytes go in front and leave in the same buffer as the new ones. The clear is needed
    // because a moved-from string has unspecified contents.
    std::string out = std::move(c.glued_) + bytes;
    c.glued_.clear();
    return c.SendAll(out);
  });
  return *this;
}

ServerScript& ServerScript::SendGlued(std::string bytes) {
  // Sends nothing itself: the bytes wait for the next Send step, and without one they never leave.
  steps_.push_back([bytes](ServerConnection& c) {
    c.glued_ += bytes;
    return true;
  });
  return *this;
}

ServerScript& ServerScript::Echo(size_t n) {
  steps_.push_back([n](ServerConnection& c) {
    while (c.Unconsumed().size() < n) {
      if (!c.ReadSome()) return false;
    }
    std::string bytes = c.Unconsumed().substr(0, n);
    c.Consume(n);
    return c.SendAll(bytes);
  });
  return *this;
}

// Ends the script whichever way the loop stops, so steps added after it do not run.
ServerScript& ServerScript::Echo() {
  steps_.push_back([](ServerConnection& c) {
    while (c.ReadSome()) {
      std::string bytes = c.Unconsumed();
      c.Consume(bytes.size());
      if (!c.SendAll(bytes)) return false;
    }
    return false;  // the peer closed: nothing left to do
  });
  return *this;
}

ServerScript& ServerScript::StopReading(std::chrono::milliseconds duration) {
  // Nothing calls recv during the sleep, so arriving data piles up in the socket buffers and can
  // hold up a peer that keeps sending.
  steps_.push_back([duration](ServerConnection& c) { return c.Sleep(duration); });
  return *this;
}

ServerScript& ServerScript::Wait(std::chrono::milliseconds duration) {
  steps_.push_back([duration](ServerConnection& c) { return c.Sleep(duration); });
  return *this;
}

ServerScript& ServerScript::Hold() {
  steps_.push_back([](ServerConnection& c) {
    // Looks at the flag every 5 ms. The script ends if no release comes within kPeerWait or the
    // server stops.
    Clock::time_point end = Clock::now() + kPeerWait;
    while (!c.released()) {
      if (Clock::now() >= end || !c.Sleep(milliseconds(5))) return false;
    }
    return true;
  });
  return *this;
}

ServerScript& ServerScript::Close() {
  steps_.push_back([](ServerConnection& c) {
    // Sets the descriptor to -1, so the close at the end of RunScript does nothing.
    c.CloseSocket(false);
    return false;
  });
  return *this;
}

ServerScript& ServerScript::Reset() {
  steps_.push_back([](ServerConnection& c) {
    c.CloseSocket(true);
    return false;
  });
  return *this;
}

ServerScript& ServerScript::Run(std::function<void(ServerConnection&)> step) {
  steps_.push_back([step](ServerConnection& c) {
    step(c);
    // The step may have closed the socket itself; the script then ends here.
    return c.fd() >= 0 && !c.stopping();
  });
  return *this;
}

// ---- Connection ----

bool ServerConnection::stopping() const { return server_->stopping_.load(); }
bool ServerConnection::released() const { return server_->released_.load(); }

// Waits for the socket and the wake pipe together. Returns false on time-out, poll failure or
// stop, and works out the remaining time anew on each turn, so interruptions do not lengthen the
// wait.
bool ServerConnection::WaitFor(short events, milliseconds limit) {
  pollfd fds[2] = {{fd_, events, 0}, {server_->wake_pipe_[0], POLLIN, 0}};
  Clock::time_point end = Clock::now() + limit;
  while (!stopping()) {
    auto left = std::chrono::ceil<milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    int ready = poll(fds, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[1].revents != 0) return false;
    // Hang-ups and errors count as ready too; the recv or send that follows reports them.
    if (fds[0].revents != 0) return true;
  }
  return false;
}

bool ServerConnection::ReadSome() {
  if (fd_ < 0 || !WaitFor(POLLIN, kPeerWait)) return false;
  char buffer[65536];
  ssize_t n;
  do {
    n = recv(fd_, buffer, sizeof(buffer), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  // Taken only after recv, so a silent peer never keeps test threads from the records.
  std::lock_guard<std::mutex> lock(server_->mutex_);
  record_->received.append(buffer, static_cast<size_t>(n));
  server_->changed_.notify_all();
  return true;
}

// The record keeps everything received; consumed_ marks how far the script has got. With "abcdef"
// received and 4 consumed, this returns "ef".
std::string ServerConnection::Unconsumed() const {
  std::lock_guard<std::mutex> lock(server_->mutex_);
  return record_->received.substr(consumed_);
}

// n must not exceed the unconsumed size: substr throws once consumed_ lies past the end.
void ServerConnection::Consume(size_t n) { consumed_ += n; }

bool ServerConnection::SendAll(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (fd_ < 0 || !WaitFor(POLLOUT, kPeerWait)) return false;
    // send may take only part, so sent tracks the progress; MSG_NOSIGNAL turns a closed peer into
    // an error instead of SIGPIPE.
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool ServerConnection::Sleep(milliseconds duration) {
  pollfd wake = {server_->wake_pipe_[0], POLLIN, 0};
  Clock::time_point end = Clock::now() + duration;
  while (!stopping()) {
    // Rounded up: a script's wait is a lower bound that tests assert on, so
    // its last fraction of a millisecond is slept too.
    auto left = std::chrono::ceil<milliseconds>(end - Clock::now()).count();
    if (left <= 0) return true;
    // Serves as a sleep that the wake byte cuts short.
    poll(&wake, 1, static_cast<int>(left));
  }
  return false;
}

void ServerConnection::CloseSocket(bool reset) {
  if (fd_ < 0) return;
  if (reset) {
    // Lingering switched on with zero seconds makes close drop unsent data and reset the
    // connection instead of ending it in order.
    linger abort = {1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
  }
  close(fd_);
  fd_ = -1;
}

void ServerConnection::RunScript(const ServerScript& script) {
  bool going = true;
  // A step that returns false also skips the recording loop below, so the socket is closed at
  // once.
  for (const auto& step : script.steps_) {
    if (!(going = step(*this))) break;
  }
  // The script is over: keep recording until the peer closes.
  if (going) {
    while (ReadSome()) {
    }
  }
  CloseSocket(false);
  std::lock_guard<std::mutex> lock(server_->mutex_);
  // Set after the close, so a test that has seen WaitForScriptDone return true knows the server's
  // side is closed.
  record_->done = true;
  server_->changed_.notify_all();
}

// ---- Server ----

LoopbackServer::LoopbackServer(ServerScript script, std::string address)
    : LoopbackServer(ScriptFor([script](size_t) { return script; }), std::move(address)) {}

LoopbackServer::LoopbackServer(ScriptFor script_for, std::string address)
    : script_for_(std::move(script_for)), address_(std::move(address)) {
  if (pipe2(wake_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // Listening starts before the constructor returns, so a client can connect at once, even before
  // the accept thread runs.
  Listen();
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  // Joins all threads first, since they poll the wake pipe closed below.
  Stop();
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
}

void LoopbackServer::Listen() {
  listen_fd_ = BoundSocket(address_, 0, &port_);
  if (listen_fd_ < 0 || listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("cannot listen on loopback address " + address_);
  }
}

void LoopbackServer::AcceptLoop() {
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
  while (!stopping_.load()) {
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) break;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    size_t index = records_.size();
    records_.push_back(std::make_unique<ServerConnection::Record>());
    ServerConnection::Record* record = records_.back().get();
    // Runs with mutex_ held, so the callback must not call members that lock it, such as
    // accepted() or Received(). The first connection has index 0.
    ServerScript script = script_for_(index);
    // The thread gets its own copy of the script, and the record pointer stays valid as records_
    // grows because each record is allocated separately.
    connection_threads_.emplace_back([this, fd, record, script] {
      ServerConnection connection(fd, this, record);
      connection.RunScript(script);
    });
    changed_.notify_all();
  }
}

void LoopbackServer::Stop() {
  // Only the first call does the work, so the destructor may follow an explicit Stop.
  if (stopping_.exchange(true)) return;
  char byte = 1;
  // Nobody reads this byte, so the pipe stays readable and the one write wakes every thread that
  // polls it.
  ssize_t written = write(wake_pipe_[1], &byte, 1);
  (void)written;
  // Joined before the listening socket is closed and the thread list taken, because the accept
  // thread uses both.
  if (accept_thread_.joinable()) accept_thread_.join();
  close(listen_fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The threads are joined without the lock: they need mutex_ to record data and to finish, so
    // joining under it would deadlock.
    threads.swap(connection_threads_);
  }
  for (std::thread& thread : threads) thread.join();
}

// Applies to the whole server and is never reset: Hold steps on all connections go on, later ones
// at once.
void LoopbackServer::Release() { released_.store(true); }

// The caller must hold mutex_. Null means that connection has not been accepted yet.
ServerConnection::Record* LoopbackServer::RecordAt(size_t index) const {
  return index < records_.size() ? records_[index].get() : nullptr;
}

// The predicate runs with mutex_ held, so it reads records_ directly and must not lock again.
// Returns false if it still fails after kPeerWait.
template <typename Predicate>
bool LoopbackServer::WaitUntil(Predicate predicate) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, kPeerWait, predicate);
}

size_t LoopbackServer::accepted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_.size();
}

std::string LoopbackServer::Received(size_t connection_index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  ServerConnection::Record* record = RecordAt(connection_index);
  // Empty both for a connection not yet accepted and for one that has sent nothing.
  return record != nullptr ? record->received : std::string();
}

bool LoopbackServer::WaitForAccepted(size_t count) const {
  return WaitUntil([&] { return records_.size() >= count; });
}

bool LoopbackServer::WaitForReceived(size_t connection_index, size_t bytes) const {
  return WaitUntil([&] {
    ServerConnection::Record* record = RecordAt(connection_index);
    // Counts all bytes since the connection began, whether or not the script has consumed them.
    return record != nullptr && record->received.size() >= bytes;
  });
}

bool LoopbackServer::WaitForScriptDone(size_t connection_index) const {
  return WaitUntil([&] {
    ServerConnection::Record* record = RecordAt(connection_index);
    return record != nullptr && record->done;
  });
}

int LoopbackServer::ClosedPort(const std::string& address) {
  // Kept bound, never listening, until the process ends: connects are
  // refused, and without SO_REUSEADDR no other socket (another test
  // process's server, a connect's own source port) can take the port.
  int port = 0;
  int fd = BoundSocket(address, 0, &port, false);
  // Also thrown for a literal outside loopback, which BoundSocket refuses.
  if (fd < 0) throw std::runtime_error("cannot bind loopback address " + address);
  return port;
}

}  // namespace hbtest
