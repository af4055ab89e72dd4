#include "platform/thread_quit.h"

namespace platform {
namespace {

struct QuitState {
  bool posted = false;
  int exit_code = 0;
};

thread_local QuitState t_quit;

}  // namespace

void PostQuitMessage(int exit_code) {
  t_quit.posted = true;
  t_quit.exit_code = exit_code;
}

bool TakeQuitMessage(int& exit_code) {
  if (!t_quit.posted) return false;
  t_quit.posted = false;
  exit_code = t_quit.exit_code;
  return true;
}

}  // namespace platform
