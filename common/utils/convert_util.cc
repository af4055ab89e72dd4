#include "common/utils/convert_util.h"

#include <cctype>

namespace util::convert {
namespace {

constexpr char kStars[] = "***";

// How many bytes ConvertSensitiveMask keeps at each end, by length band.
size_t SensitiveKeep(size_t length) {
  if (length >= 10) return 3;
  if (length >= 7) return 2;
  if (length >= 4) return 1;
  return 0;
}

}  // namespace

std::string ConvertMask(const std::string& text, size_t head, size_t tail) {
  std::string masked = text;
  if (head > masked.size() || tail > masked.size() - head) return masked;
  for (size_t i = head; i < masked.size() - tail; ++i) masked[i] = '*';
  return masked;
}

std::string ConvertPhoneMask(const std::string& text) {
  if (text.size() < 8) return text;
  return ConvertMask(text, 3, 4);
}

std::string ConvertSensitiveMask(const std::string& text) {
  if (text.empty()) return text;
  size_t keep = SensitiveKeep(text.size());
  if (keep == 0) return kStars + text.substr(text.size() - 1);
  return text.substr(0, keep) + kStars + text.substr(text.size() - keep);
}

std::string ToLower(const char* text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace util::convert
