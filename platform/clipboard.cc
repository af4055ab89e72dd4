#include "platform/clipboard.h"

#include <cstdint>
#include <mutex>

namespace platform::clipboard {
namespace {

struct Board {
  std::mutex mutex;
  std::optional<std::u16string> text;
};

Board& TheBoard() {
  static Board* board = new Board();
  return *board;
}

}  // namespace

void SetUnicodeText(const std::u16string& text) {
  std::lock_guard<std::mutex> lock(TheBoard().mutex);
  TheBoard().text = text;
}

std::optional<std::u16string> GetUnicodeText() {
  std::lock_guard<std::mutex> lock(TheBoard().mutex);
  return TheBoard().text;
}

std::u16string Utf8ToUtf16(const std::string& text) {
  static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                   : (lead & 0xF8) == 0xF0 ? 3 : 9;
    uint32_t code = 0xFFFD;
    size_t used = 1;
    if (extra == 0) {
      code = lead;
    } else if (extra <= 3 && extra < text.size() - i) {
      uint32_t value = lead & (0x3F >> extra);
      bool ok = true;
      for (size_t k = 1; ok && k <= extra; ++k) {
        unsigned char c = static_cast<unsigned char>(text[i + k]);
        ok = (c & 0xC0) == 0x80;
        value = (value << 6) | (c & 0x3F);
      }
      if (ok && value >= kMinimum[extra] && value <= 0x10FFFF &&
          (value < 0xD800 || value > 0xDFFF)) {
        code = value;
        used = extra + 1;
      }
    }
    i += used;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

void Clear() {
  std::lock_guard<std::mutex> lock(TheBoard().mutex);
  TheBoard().text.reset();
}

}  // namespace platform::clipboard
