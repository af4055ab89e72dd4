#include "common/utils/string_util.h"

#include <cctype>
#include <cstring>

namespace util::stringhelp {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence a lead byte opens, 0 for a byte that cannot lead.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decodes the sequence at text[pos]; false for truncated, overlong,
// surrogate or out-of-range sequences.
bool DecodeOne(const std::string& text, size_t& pos, char32_t& out) {
  unsigned char lead = static_cast<unsigned char>(text[pos]);
  size_t length = SequenceLength(lead);
  if (length == 0 || pos + length > text.size()) return false;
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  char32_t c = lead & kLeadMask[length];
  for (size_t i = 1; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(text[pos + i]);
    if (!IsContinuation(byte)) return false;
    c = (c << 6) | (byte & 0x3F);
  }
  if (c < kMinimum[length] || c > kMaxCodePoint || IsSurrogate(c)) return false;
  pos += length;
  out = c;
  return true;
}

bool EncodeOne(char32_t c, std::string& out) {
  if (c > kMaxCodePoint || IsSurrogate(c)) return false;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return true;
}

}  // namespace

bool AppendBufferString(std::vector<uint8_t>* out, const std::string& s) {
  if (out == nullptr || s.empty()) return false;
  out->insert(out->end(), s.begin(), s.end());
  return true;
}

bool Equals(const char* lhs, const char* rhs) { return std::strcmp(lhs, rhs) == 0; }

bool IsPureSpace(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  if (text.empty() || separator.empty()) return parts;
  size_t pos = 0;
  while (true) {
    size_t match = text.find(separator, pos);
    if (match == std::string::npos) {
      parts.push_back(text.substr(pos));
      break;
    }
    parts.push_back(text.substr(pos, match - pos));
    pos = match + separator.size();
    if (pos >= text.size()) break;
  }
  return parts;
}

void LeftTrim(std::string& text) { text.erase(0, text.find_first_not_of(' ')); }

void RightTrim(std::string& text) {
  size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
}

void Trim(std::string& text) {
  LeftTrim(text);
  RightTrim(text);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::wstring StringToWString(const std::string& utf8) {
  std::wstring wide;
  wide.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c;
    if (!DecodeOne(utf8, pos, c)) return std::wstring();
    wide += static_cast<wchar_t>(c);
  }
  return wide;
}

std::string UnicodeToUtf8(const std::wstring& wide) {
  std::string utf8;
  utf8.reserve(wide.size());
  for (wchar_t c : wide) {
    if (!EncodeOne(static_cast<char32_t>(c), utf8)) return std::string();
  }
  return utf8;
}

std::string UnicodeToUtf8(wchar_t character) {
  std::string utf8;
  if (!EncodeOne(static_cast<char32_t>(character), utf8)) return std::string();
  return utf8;
}

}  // namespace util::stringhelp
