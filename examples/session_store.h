#ifndef EXAMPLES_SESSION_STORE_H_
#define EXAMPLES_SESSION_STORE_H_

// The example host's own data (step 2): settings in a key-value store (a run
// counter that grows at every run, the time of the last run) and a small
// SQLite history of every session's steps beside it, both in the host's data
// directory.
//
// Main thread only (neither store takes locks).

#include <cstdint>
#include <memory>
#include <string>

#include "examples/session.h"

namespace base::database {
class SQLiteDatabase;
class SQLiteStatement;
}  // namespace base::database
namespace base::pkv {
class PKV;
}

namespace example {

class SessionStore {
 public:
  SessionStore();
  ~SessionStore();
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  // Opens or creates both stores, counts this run and reads the history.
  StepResult Open(const std::string& data_dir);
  // One row of this run's history; nothing before Open.
  void RecordStep(const StepRecord& record);
  void Close();

 private:
  StepResult OpenSettings(const std::string& path);
  StepResult OpenHistory(const std::string& path);

  std::unique_ptr<base::pkv::PKV> settings_;
  std::shared_ptr<base::database::SQLiteDatabase> history_;
  std::unique_ptr<base::database::SQLiteStatement> insert_;
  int64_t run_ = 0;
};

}  // namespace example

#endif  // EXAMPLES_SESSION_STORE_H_
