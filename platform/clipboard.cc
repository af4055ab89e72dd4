/*
 * Holds at most one UTF-16 text for the whole process; setting, reading and clearing each lock the
 * same mutex, and a reader gets a copy made under that lock.
 */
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
  // Never deleted, so a call during static destruction still finds a live mutex.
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

std::u16string WideToUtf16(const std::wstring& wide) {
  std::u16string out;
  out.reserve(wide.size());
  for (wchar_t wc : wide) {
    uint32_t code = static_cast<uint32_t>(wc);
    // U+1F600 leaves 0xF600 after the subtraction: 0xD800 + 0x3D, then 0xDC00 + 0x200, giving D83D
    // DE00.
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
