#ifndef EXAMPLES_XMPP_STEP_H_
#define EXAMPLES_XMPP_STEP_H_

// Step 7 of the example session: two XMPP clients log in (STARTTLS, SASL,
// resource binding, compression where the server offers it), the first
// sends the second a message, the second answers, and both log out.
//
// Main thread, with the loopers initialised; both channels live on the io
// looper, which creates and drives them.

#include "examples/session.h"
#include "examples/session_context.h"

namespace example {

StepResult ExchangeXmppMessages(const SessionContext& context);

}  // namespace example

#endif  // EXAMPLES_XMPP_STEP_H_
