#include "common/log/log_writer.h"

#include <ios>
#include <utility>

#include "common/log/logger.h"

namespace {

// Larger buffers are not kept for the next statement.
constexpr size_t kMaxKeptStreamBuffer = 4096;

// The thread's idle statement stream. A plain pointer, usable for the whole
// life of the thread, also from destructors of other thread-locals that run
// after the cleaner below.
thread_local std::ostringstream* t_idle_stream = nullptr;
thread_local bool t_streams_closed = false;

struct IdleStreamCleaner {
  ~IdleStreamCleaner() {
    delete t_idle_stream;
    t_idle_stream = nullptr;
    t_streams_closed = true;
  }
};
thread_local IdleStreamCleaner t_idle_stream_cleaner;

// Marks a stream whose locale a statement changed: it is not reused.
int LocaleChangedWord() {
  static const int index = std::ios_base::xalloc();
  return index;
}

void OnStreamEvent(std::ios_base::event event, std::ios_base& stream, int index) {
  if (event == std::ios_base::imbue_event) stream.iword(index) = 1;
}

std::ostringstream& TakeStatementStream() {
  if (std::ostringstream* idle = std::exchange(t_idle_stream, nullptr)) return *idle;
  auto* stream = new std::ostringstream();
  stream->register_callback(&OnStreamEvent, LocaleChangedWord());
  return *stream;
}

// Back to the state of a new stream; false when it cannot be.
bool ResetStatementStream(std::ostringstream& stream) {
  if (stream.iword(LocaleChangedWord()) != 0) return false;
  // C++20 moves the buffer out and back, so its capacity is kept.
  std::string buffer = std::move(stream).str();
  if (buffer.capacity() > kMaxKeptStreamBuffer) return false;
  buffer.clear();
  stream.str(std::move(buffer));
  stream.clear();
  stream.exceptions(std::ios_base::goodbit);
  stream.flags(std::ios_base::skipws | std::ios_base::dec);
  stream.width(0);
  stream.precision(6);
  stream.fill(' ');
  return true;
}

void GiveBackStatementStream(std::ostringstream& stream) {
  // Constructs the thread's cleaner, once, before a stream is kept.
  (void)&t_idle_stream_cleaner;
  if (t_idle_stream == nullptr && !t_streams_closed && ResetStatementStream(stream)) {
    t_idle_stream = &stream;
    return;
  }
  delete &stream;
}

}  // namespace

__logwriter::__logwriter(int level, const char* file, int line, const char* function)
    : stream_(TakeStatementStream()),
      file_(file != nullptr ? file : ""),
      function_(function != nullptr ? function : ""),
      level_(level),
      line_(line) {}

// Same as base::log::PrintLog(file, line, function, level, text, "hbp"),
// without building the text and the tag as strings first.
__logwriter::~__logwriter() {
  base::log::internal::PrintLogEntry(level_, file_, line_, function_, stream_.view());
  GiveBackStatementStream(stream_);
}
