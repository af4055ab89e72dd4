#ifndef PLATFORM_PROCESS_SPAWN_H_
#define PLATFORM_PROCESS_SPAWN_H_

#include <string>
#include <vector>

// Starts programs without a shell: the arguments reach the program as they
// are, so no text can add a command. Any thread.
namespace platform {

struct SpawnOptions {
  // Look the program up on PATH (posix_spawnp) instead of taking it as a path.
  bool search_path = false;
  // Close every descriptor above standard error in the child.
  bool close_inherited = true;
  // Reap the child on a detached thread so it never lingers as a zombie.
  bool reap = true;
};

// argv[0] is the program name the child sees. The child's pid, or a negative
// errno when it could not be started.
int SpawnProcess(const std::string& program, const std::vector<std::string>& argv,
                 const SpawnOptions& options);

}  // namespace platform

#endif  // PLATFORM_PROCESS_SPAWN_H_
