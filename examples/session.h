#ifndef EXAMPLES_SESSION_H_
#define EXAMPLES_SESSION_H_

// Runs the example host's steps one after the other, prints one line per
// step with its result and time, keeps every outcome for the summary table
// and hands it to a recorder (the history database of step 2, once open).
//
//   example::Session session(stdout);
//   session.Run(1, "loopers and logger start", [&] { return StepResult::Ok("..."); });
//   ...
//   session.PrintSummary();
//   return session.AllPassed() ? 0 : 1;
//
// Main thread only.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace example {

struct StepResult {
  static StepResult Ok(std::string detail) { return {true, std::move(detail)}; }
  static StepResult Failed(std::string why) { return {false, std::move(why)}; }

  bool ok = false;
  // What the step did, or why it failed (with the library's code and text).
  std::string detail;
};

struct StepRecord {
  int number = 0;
  std::string title;
  bool ok = false;
  bool skipped = false;
  int64_t ms = 0;
  std::string detail;
};

class Session {
 public:
  using Recorder = std::function<void(const StepRecord&)>;

  explicit Session(std::FILE* out) : out_(out) {}

  // Runs the step unless the session was interrupted (then it is skipped).
  void Run(int number, const std::string& title, const std::function<StepResult()>& body);
  // Runs the step even after an interrupt: the clean-up.
  void RunAlways(int number, const std::string& title, const std::function<StepResult()>& body);
  // A step that cannot run; counts as failed.
  void Skip(int number, const std::string& title, const std::string& why);
  // Gets every step recorded so far, then each later one.
  void SetRecorder(Recorder recorder);

  void PrintSummary() const;
  bool AllPassed() const;
  std::FILE* out() const { return out_; }

 private:
  void Record(StepRecord record);

  std::FILE* out_;
  std::vector<StepRecord> records_;
  Recorder recorder_;
};

// A time for people: "850 ms", "3.2 s".
std::string FormatDuration(int64_t ms);

}  // namespace example

#endif  // EXAMPLES_SESSION_H_
