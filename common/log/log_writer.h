#ifndef COMMON_LOG_LOG_WRITER_H_
#define COMMON_LOG_LOG_WRITER_H_

#include <ios>
#include <sstream>
#include <string>
#include <type_traits>

#include "common/include/base_export.h"

namespace base {

// Value to text through a string stream; a non-zero width pads on the left
// with '0' (never cuts).
template <typename T>
std::string IntToString(T value, int width) {
  std::ostringstream out;
  if (width != 0) {
    out.width(width);
    out.fill('0');
  }
  out << value;
  return out.str();
}

}  // namespace base

// The writer behind one log statement: lives on the logging thread's stack
// for one statement and hands the finished entry to base::log::PrintLog when
// it is destroyed. Virtual so a component can add work after the entry is
// sent.
//
// The stream is the logging thread's reusable one, handed over empty and with
// the default formatting of a new std::ostringstream, so a statement does not
// build a stream (and its locale) of its own; a statement logged while
// another one's stream is in use on the thread (from inside its insertions)
// gets a stream of its own.
class HB_EXPORT __logwriter {
 public:
  __logwriter(int level, const char* file, int line, const char* function);
  virtual ~__logwriter();

  __logwriter(const __logwriter&) = delete;
  __logwriter& operator=(const __logwriter&) = delete;

  // C strings are text; a null one inserts "nullptr".
  __logwriter& operator<<(const char* text) {
    stream_ << (text != nullptr ? text : "nullptr");
    return *this;
  }
  __logwriter& operator<<(char* text) { return *this << static_cast<const char*>(text); }

  // Other pointers in hexadecimal, "nullptr" when null; the stream's flags
  // are restored so later integers stay decimal.
  template <typename T>
  __logwriter& operator<<(T* pointer) {
    if (pointer == nullptr) {
      stream_ << "nullptr";
    } else {
      std::ios_base::fmtflags flags = stream_.flags();
      stream_ << static_cast<const void*>(pointer);
      stream_.flags(flags);
    }
    return *this;
  }

  template <typename T>
  requires(!std::is_pointer_v<std::decay_t<T>>) __logwriter& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }

  __logwriter& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    stream_ << manipulator;
    return *this;
  }
  __logwriter& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    stream_ << manipulator;
    return *this;
  }

  std::ostringstream& stream() { return stream_; }
  int level() const { return level_; }

 protected:
  std::ostringstream& stream_;
  std::string file_;
  std::string function_;
  int level_;
  int line_;
};

#endif  // COMMON_LOG_LOG_WRITER_H_
