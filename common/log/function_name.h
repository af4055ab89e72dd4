#ifndef COMMON_LOG_FUNCTION_NAME_H_
#define COMMON_LOG_FUNCTION_NAME_H_

#include <cstddef>

namespace base::log::internal {

// A function name cut down at compile time from __PRETTY_FUNCTION__ to its
// qualified form: "void base::A::B(int) const" becomes "base::A::B". Every
// parameter list is dropped, so a lambda shows as "base::A::B::<lambda>".
template <std::size_t N>
struct QualifiedName {
  char text[N]{};
};

constexpr bool EndsWith(const char* s, std::size_t len, const char* suffix) {
  std::size_t n = 0;
  while (suffix[n] != '\0') ++n;
  if (n > len) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[len - n + i] != suffix[i]) return false;
  }
  return true;
}

template <std::size_t N>
constexpr QualifiedName<N> MakeQualifiedName(const char (&pretty)[N]) {
  // Drop a trailing " [with T = ...]" (gcc) or " [T = ...]" (clang).
  std::size_t len = N - 1;
  if (len > 0 && pretty[len - 1] == ']') {
    int depth = 0;
    for (std::size_t i = len; i > 0; --i) {
      char c = pretty[i - 1];
      if (c == ']') ++depth;
      if (c == '[' && --depth == 0) {
        len = (i >= 2 && pretty[i - 2] == ' ') ? i - 2 : i - 1;
        break;
      }
    }
  }
  // Copy without parameter lists.
  char flat[N]{};
  std::size_t flat_len = 0;
  int parens = 0;
  for (std::size_t i = 0; i < len; ++i) {
    char c = pretty[i];
    if (c == '(') {
      ++parens;
      continue;
    }
    if (c == ')') {
      if (parens > 0) --parens;
      continue;
    }
    if (parens == 0) flat[flat_len++] = c;
  }
  // Drop trailing qualifiers.
  const char* qualifiers[] = {" const", " volatile", " &&", " &", " noexcept"};
  bool trimmed = true;
  while (trimmed) {
    trimmed = false;
    for (const char* q : qualifiers) {
      if (EndsWith(flat, flat_len, q)) {
        std::size_t n = 0;
        while (q[n] != '\0') ++n;
        flat_len -= n;
        trimmed = true;
      }
    }
  }
  // Drop the return type: everything up to the last space outside <...>.
  std::size_t start = 0;
  int angles = 0;
  for (std::size_t i = 0; i < flat_len; ++i) {
    char c = flat[i];
    if (c == '<') ++angles;
    if (c == '>' && angles > 0) --angles;
    if (c == ' ' && angles == 0) start = i + 1;
  }
  QualifiedName<N> out;
  for (std::size_t i = start; i < flat_len; ++i) out.text[i - start] = flat[i];
  return out;
}

}  // namespace base::log::internal

// The qualified name of the enclosing function as a constant C string.
#define HB_FUNCTION_NAME                                               \
  (__extension__({                                                     \
    static constexpr auto kHbFunctionName =                            \
        ::base::log::internal::MakeQualifiedName(__PRETTY_FUNCTION__); \
    kHbFunctionName.text;                                              \
  }))

#endif  // COMMON_LOG_FUNCTION_NAME_H_
