#ifndef PLATFORM_REGISTRY_WATCHER_H_
#define PLATFORM_REGISTRY_WATCHER_H_

#include <memory>
#include <vector>

#include "platform/registry.h"

// Change notification for registry keys and their whole subtrees, through
// inotify on the stand-in's directories. Wait runs on one thread (the
// watcher's); Interrupt may be called from any thread.
namespace platform::registry {

class KeyChangeWatcher {
 public:
  // Null when inotify or the interrupt event cannot be made.
  static std::unique_ptr<KeyChangeWatcher> Create(const std::vector<Key>& keys);
  ~KeyChangeWatcher();
  KeyChangeWatcher(const KeyChangeWatcher&) = delete;
  KeyChangeWatcher& operator=(const KeyChangeWatcher&) = delete;

  // Arms the watches (again: subtrees made since the last call are added),
  // then blocks until something below a key changes (true) or Interrupt is
  // called or the wait fails (false).
  bool Wait();
  void Interrupt();

 private:
  KeyChangeWatcher(int inotify_fd, int event_fd, std::vector<Key> keys);
  void WatchTree(const std::string& dir, int depth);

  int inotify_fd_;
  int event_fd_;
  std::vector<Key> keys_;
};

}  // namespace platform::registry

#endif  // PLATFORM_REGISTRY_WATCHER_H_
