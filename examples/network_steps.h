#ifndef EXAMPLES_NETWORK_STEPS_H_
#define EXAMPLES_NETWORK_STEPS_H_

// The example session's networking steps: a lookup of the server's name
// through the dual resolver (step 3), and two HTTPS GETs of one page, the
// second on the connection the first left in the pool (step 4).
//
// Main thread, with the loopers initialised; the work runs on the io looper.

#include <string>

#include "examples/session.h"
#include "examples/session_context.h"

namespace example {

// Installs the dual resolver (the system's first, the address cache second)
// as the process-wide one, so every later lookup goes through it, and looks
// up the page's host (else the XMPP server's).
StepResult LookUpServerName(const SessionContext& context);
// Back to the plain system resolver.
void UninstallDualResolver();

// Fills context->page_md5 from the body.
StepResult FetchPageTwice(SessionContext* context);

// The text of a networking error code (DNS, connection or HTTP client).
std::string NetErrorText(int code);

}  // namespace example

#endif  // EXAMPLES_NETWORK_STEPS_H_
