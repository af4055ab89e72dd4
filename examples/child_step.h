#ifndef EXAMPLES_CHILD_STEP_H_
#define EXAMPLES_CHILD_STEP_H_

// Step 8 of the example session: a child process, started through the
// child-process API, connects back over an IPC channel; a request sent
// through the data router goes down its service chain to the service that
// forwards it to the child, and the child's answer comes back through the
// router to the main looper.
//
// The child is this program again, run as
//   example_host --ipc-child PIPE_NAME KEY_FILE
// where KEY_FILE holds the session's random content key pair, which both
// ends of the channel's handshake prove (a file of mode 0600 in the
// session's private directory, so the key is never on a command line).

#include <string>
#include <vector>

#include "examples/session.h"
#include "examples/session_context.h"

namespace example {

// Main thread, with the loopers initialised.
StepResult AskChildThroughRouter(const SessionContext& context);

// True when argv asks for the child's role.
bool IsIpcChild(const std::vector<std::string>& args);
// The child's whole life; its exit status.
int RunIpcChild(const std::vector<std::string>& args);

}  // namespace example

#endif  // EXAMPLES_CHILD_STEP_H_
