/*
 * Turns inotify events on the key directories into a blocking wait that another thread can end.
 * Create makes the two descriptors the object then owns, Wait arms the watches over each key's
 * tree and polls both descriptors, and Interrupt ends that poll through the eventfd. Watches stay
 * armed between calls, so a change made while nobody waits is queued and makes the next Wait
 * return at once.
 */
#include "platform/registry_watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform::registry {
namespace {

constexpr uint32_t kValueEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
// A key's own directory is depth 0, so levels 0 to 32 are watched and deeper ones are skipped.
constexpr int kMaxDepth = 32;

// Reads every pending event; true when at least one was read.
bool DrainEvents(int fd) {
  alignas(inotify_event) char buffer[4096];
  bool any = false;
  for (;;) {
    // The descriptor is non-blocking: an empty queue makes read fail, which ends the loop.
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any;
  }
}

}  // namespace

std::unique_ptr<KeyChangeWatcher> KeyChangeWatcher::Create(const std::vector<Key>& keys) {
  int inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return nullptr;
  int event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (event_fd < 0) {
    close(inotify_fd);
    return nullptr;
  }
  return std::unique_ptr<KeyChangeWatcher>(new KeyChangeWatcher(inotify_fd, event_fd, keys));
}

KeyChangeWatcher::KeyChangeWatcher(int inotify_fd, int event_fd, std::vector<Key> keys)
    : inotify_fd_(inotify_fd), event_fd_(event_fd), keys_(std::move(keys)) {}

KeyChangeWatcher::~KeyChangeWatcher() {
  close(inotify_fd_);
  close(event_fd_);
}

void KeyChangeWatcher::WatchTree(const std::string& dir, int depth) {
  if (depth > kMaxDepth) return;
  // Adding a watch twice keeps the first one; links are never followed.
  if (inotify_add_watch(inotify_fd_, dir.c_str(), kValueEvents | IN_ONLYDIR | IN_DONT_FOLLOW) < 0) {
    return;
  }
  // The directory is listed only after its watch exists, so a child created in between is either
  // listed here or reported as an event.
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return;
  while (dirent* entry = readdir(handle)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string child = dir + "/" + name;
    struct stat st;
    if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) WatchTree(child, depth + 1);
  }
  closedir(handle);
}

bool KeyChangeWatcher::Wait() {
  for (const Key& key : keys_) WatchTree(key.directory(), 0);
  for (;;) {
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {event_fd_, POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Checked before the inotify descriptor, so an interrupt wins over a pending change. The read
    // sets the counter back to zero: several interrupts before it end one Wait, not several.
    if (fds[1].revents != 0) {
      uint64_t count;
      (void)!read(event_fd_, &count, sizeof(count));
      return false;
    }
    if (fds[0].revents & POLLIN) {
      if (DrainEvents(inotify_fd_)) return true;
      continue;
    }
    // An error or hang-up without readable data would make poll return at once forever, so it ends
    // the wait.
    if (fds[0].revents != 0) return false;
  }
}

void KeyChangeWatcher::Interrupt() {
  uint64_t one = 1;
  (void)!write(event_fd_, &one, sizeof(one));
}

}  // namespace platform::registry
