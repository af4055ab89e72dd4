#include "examples/session.h"

#include <chrono>

#include "examples/main_thread_pump.h"

namespace example {

std::string FormatDuration(int64_t ms) {
  if (ms < 1000) return std::to_string(ms) + " ms";
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f s", static_cast<double>(ms) / 1000.0);
  return text;
}

void Session::Run(int number, const std::string& title, const std::function<StepResult()>& body) {
  if (Interrupted()) {
    Skip(number, title, "interrupted");
    return;
  }
  RunAlways(number, title, body);
}

void Session::RunAlways(int number, const std::string& title,
                        const std::function<StepResult()>& body) {
  const auto start = std::chrono::steady_clock::now();
  StepResult result = body();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  if (!result.ok && Interrupted()) result.detail = "interrupted (" + result.detail + ")";
  Record({number, title, result.ok, false, ms, result.detail});
}

void Session::Skip(int number, const std::string& title, const std::string& why) {
  Record({number, title, false, true, 0, why});
}

void Session::Record(StepRecord record) {
  const char* verdict = record.ok ? "ok" : record.skipped ? "skipped" : "FAILED";
  std::fprintf(out_, "%d. %-30s %-7s %8s  %s\n", record.number, record.title.c_str(), verdict,
               record.skipped ? "-" : FormatDuration(record.ms).c_str(), record.detail.c_str());
  std::fflush(out_);
  if (recorder_) recorder_(record);
  records_.push_back(std::move(record));
}

void Session::SetRecorder(Recorder recorder) {
  recorder_ = std::move(recorder);
  if (!recorder_) return;
  for (const StepRecord& record : records_) recorder_(record);
}

bool Session::AllPassed() const {
  for (const StepRecord& record : records_) {
    if (!record.ok) return false;
  }
  return !records_.empty();
}

void Session::PrintSummary() const {
  int passed = 0;
  int64_t total = 0;
  std::fprintf(out_, "\n%-4s%-32s%-9s%9s\n", "", "step", "result", "time");
  for (const StepRecord& record : records_) {
    passed += record.ok ? 1 : 0;
    total += record.ms;
    const char* verdict = record.ok ? "ok" : record.skipped ? "skipped" : "FAILED";
    std::fprintf(out_, "%-4d%-32s%-9s%9s\n", record.number, record.title.c_str(), verdict,
                 record.skipped ? "-" : FormatDuration(record.ms).c_str());
  }
  std::fprintf(out_, "%d of %zu steps passed in %s%s\n", passed, records_.size(),
               FormatDuration(total).c_str(), Interrupted() ? " (interrupted)" : "");
  std::fflush(out_);
}

}  // namespace example
