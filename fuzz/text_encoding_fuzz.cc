// Feeds arbitrary bytes to the text conversions: none may crash, and text
// that decodes must encode back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/utils/codepage.h"
#include "common/utils/convert_util.h"
#include "common/utils/string_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::wstring wide = util::stringhelp::StringToWString(bytes);
  if (!wide.empty() && util::stringhelp::UnicodeToUtf8(wide) != bytes) abort();

  std::wstring from_gbk = util::stringhelp::CodePageToUnicode(bytes, 936);
  if (!from_gbk.empty()) {
    std::string back = util::stringhelp::UnicodeToCodePage(from_gbk, 936);
    if (util::stringhelp::CodePageToUnicode(back, 936) != from_gbk) abort();
  }
  std::string masked = util::convert::ConvertSensitiveMask(bytes);
  if (size > 0 && masked.size() > size + 3) abort();
  util::stringhelp::Split(bytes, ",");
  return 0;
}
