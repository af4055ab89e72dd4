#ifndef EXAMPLES_DOWNLOAD_STEP_H_
#define EXAMPLES_DOWNLOAD_STEP_H_

// Step 5 of the example session: a file of a few MB fetched by the HTTP
// downloader with a progress bar on standard output (one terminal line
// redrawn in place, or plain lines when standard output is no terminal),
// then its MD5 computed by the file digest job and compared with the one
// expected (the local file's, or that of step 4's body for --http).
//
// Main thread, with the loopers initialised; the download runs on the io
// looper, the digest on the file looper.

#include "examples/session.h"
#include "examples/session_context.h"

namespace example {

// Sets context->downloaded_path on success.
StepResult DownloadAndCheck(SessionContext* context, std::FILE* out);

}  // namespace example

#endif  // EXAMPLES_DOWNLOAD_STEP_H_
