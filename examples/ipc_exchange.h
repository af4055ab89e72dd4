#ifndef EXAMPLES_IPC_EXCHANGE_H_
#define EXAMPLES_IPC_EXCHANGE_H_

// The example host's IPC step: a server on a pipe named after the process,
// a channel to it from another looper thread, one request and its reply.
// Call on the main looper's thread with the loopers initialised; false when
// the exchange did not complete.
bool RunIpcExchange();

#endif  // EXAMPLES_IPC_EXCHANGE_H_
