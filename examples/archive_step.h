#ifndef EXAMPLES_ARCHIVE_STEP_H_
#define EXAMPLES_ARCHIVE_STEP_H_

// Step 6 of the example session: the downloaded file zipped with the file
// zipper, unzipped again with the file unzipper into a directory of its own,
// and compared byte for byte with the original.
//
// Main thread, with the loopers initialised; the jobs run on the file looper.

#include "examples/session.h"
#include "examples/session_context.h"

namespace example {

StepResult ZipAndUnzip(const SessionContext& context);

}  // namespace example

#endif  // EXAMPLES_ARCHIVE_STEP_H_
