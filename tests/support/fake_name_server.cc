/*
 * Answers DNS queries over loopback UDP with NXDOMAIN, at a time the test chooses. One thread runs
 * Serve, which sleeps in poll until a query arrives, a pending answer falls due or a byte comes
 * through the wake pipe. Receive builds the answer and queues it with a due time taken from the
 * current mode; SendDue sends what has fallen due. The mutex guards the mode, the queue, the count
 * and the stop flag, which test threads share with the server thread.
 */
#include "tests/support/fake_name_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace hbtest {

namespace {

constexpr size_t kHeaderSize = 12;

// NXDOMAIN for a query: its header with QR, RA and RCODE 3 set, its
// question kept, no answer, authority or additional records.
bool NxDomainFor(const uint8_t* query, size_t size, std::vector<uint8_t>* answer) {
  if (size < kHeaderSize) return false;
  // Each label is a length byte and that many characters. For "ab.c", end goes from 12 to 15 to
  // 17, where the zero byte stands; the 5 bytes added next make 22.
  size_t end = kHeaderSize;
  while (end < size && query[end] != 0) end += 1 + query[end];  // the name's labels
  end += 1 + 4;                                                 // root label, type, class
  if (end > size) return false;
  // Whatever follows the question is cut off, so the record counts in header bytes 6 to 11 must be
  // zeroed below to match.
  answer->assign(query, query + end);
  (*answer)[2] = static_cast<uint8_t>(0x80 | (query[2] & 0x79));  // QR, opcode, RD
  (*answer)[3] = static_cast<uint8_t>(0x80 | 3);                  // RA, NXDOMAIN
  (*answer)[4] = 0;
  (*answer)[5] = 1;  // one question
  std::fill(answer->begin() + 6, answer->begin() + kHeaderSize, 0);
  return true;
}

}  // namespace

// fd_ is set only when socket, bind and pipe have all succeeded, and before the thread that uses
// it starts; otherwise ok() stays false and no thread runs.
FakeNameServer::FakeNameServer(uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (fd >= 0) close(fd);
    return;
  }
  fd_ = fd;
  thread_ = std::thread([this] { Serve(); });
}

// The flag is set before the wake byte is written, so the woken thread sees it. The descriptors
// are closed only after the join, because the thread polls them until then.
FakeNameServer::~FakeNameServer() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    (void)!write(wake_[1], "x", 1);
    thread_.join();
  }
  if (fd_ >= 0) close(fd_);
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

// Affects queries received from now on; answers already queued keep their due time.
void FakeNameServer::SetMode(Mode mode, std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = mode;
  delay_ = delay;
}

void FakeNameServer::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = Mode::kAnswerAtOnce;
    // The serving thread may be in a poll without a time limit, so new due times take effect only
    // through the wake byte written after this.
    for (Pending& pending : pending_) pending.due = std::chrono::steady_clock::now();
  }
  (void)!write(wake_[1], "x", 1);
}

int FakeNameServer::queries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queries_;
}

void FakeNameServer::Serve() {
  for (;;) {
    // Stays -1, which means no limit, when there is nothing to send or only held answers.
    int timeout_ms = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      const auto now = std::chrono::steady_clock::now();
      for (const Pending& pending : pending_) {
        // A held answer has no due time to wait for, and its distance in milliseconds would not
        // fit an int.
        if (pending.due == std::chrono::steady_clock::time_point::max()) continue;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(pending.due - now);
        // The cast drops fractions, so one is added: with 2.7 ms left the poll lasts 3 ms rather
        // than waking early at 2. An overdue answer gives a small wait, never a negative one,
        // which poll would take as no limit.
        const int ms = static_cast<int>(std::max<int64_t>(0, wait.count() + 1));
        timeout_ms = timeout_ms < 0 ? ms : std::min(timeout_ms, ms);
      }
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    poll(fds, 2, timeout_ms);
    if (fds[1].revents & POLLIN) {
      char drain[16];
      // The read end is non-blocking, so the loop ends once the pipe is empty; a byte left inside
      // would make each later poll return at once.
      while (read(wake_[0], drain, sizeof(drain)) > 0) {
      }
    }
    if (fds[0].revents & POLLIN) Receive();
    SendDue();
  }
}

void FakeNameServer::Receive() {
  uint8_t query[512];
  sockaddr_in peer{};
  socklen_t peer_size = sizeof(peer);
  const ssize_t size =
      recvfrom(fd_, query, sizeof(query), 0, reinterpret_cast<sockaddr*>(&peer), &peer_size);
  Pending pending;
  // A datagram that is too short or cut off inside its question is neither counted nor answered.
  if (size <= 0 || !NxDomainFor(query, static_cast<size_t>(size), &pending.answer)) return;
  const auto* peer_bytes = reinterpret_cast<const uint8_t*>(&peer);
  pending.peer.assign(peer_bytes, peer_bytes + sizeof(peer));
  std::lock_guard<std::mutex> lock(mutex_);
  ++queries_;
  const auto now = std::chrono::steady_clock::now();
  switch (mode_) {
    case Mode::kAnswerAtOnce:
      pending.due = now;
      break;
    case Mode::kAnswerLate:
      pending.due = now + delay_;
      break;
    case Mode::kHold:
      pending.due = std::chrono::steady_clock::time_point::max();
      break;
  }
  pending_.push_back(std::move(pending));
}

// Moves due answers out under the lock and sends them after releasing it, so callers of SetMode or
// queries() do not wait on the network.
void FakeNameServer::SendDue() {
  std::vector<Pending> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->due <= now) {
        due.push_back(std::move(*it));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const Pending& pending : due) {
    sendto(fd_, pending.answer.data(), pending.answer.size(), 0,
           reinterpret_cast<const sockaddr*>(pending.peer.data()),
           static_cast<socklen_t>(pending.peer.size()));
  }
}

}  // namespace hbtest
