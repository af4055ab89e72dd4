#include "common/utils/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <vector>

#include "common/utils/string_util.h"

namespace util::stringhelp {
namespace {

// The wide form of glibc's iconv: host-order UCS-4, the same as wchar_t.
constexpr char kWideCharset[] = "WCHAR_T";
constexpr unsigned int kUtf8CodePage = 65001;

class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)); }

  // Converts all of [in, in + size); false on invalid or incomplete input
  // or a character the target lacks.
  bool Convert(const char* in, size_t size, std::string& out) {
    std::vector<char> buffer(size * 4 + 16);
    char* input = const_cast<char*>(in);
    size_t input_left = size;
    bool flushing = false;
    while (true) {
      char* output = buffer.data();
      size_t output_left = buffer.size();
      // The final call without input writes the closing shift sequence of
      // stateful encodings.
      size_t rc = flushing ? iconv(cd_, nullptr, nullptr, &output, &output_left)
                           : iconv(cd_, &input, &input_left, &output, &output_left);
      out.append(buffer.data(), static_cast<size_t>(output - buffer.data()));
      if (rc == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        return false;
      }
      // A positive count is of characters replaced, not converted.
      if (rc != 0) return false;
      if (flushing) return true;
      flushing = true;
    }
  }

 private:
  iconv_t cd_;
};

std::string CutAtNul(std::string text) {
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

}  // namespace

std::string CodePageCharset(unsigned int code_page) {
  switch (code_page) {
    case kUtf8CodePage:
      return "UTF-8";
    case 20127:
      return "ASCII";
    case 54936:
      return "GB18030";
    default:
      break;
  }
  if (code_page >= 28591 && code_page <= 28599) {
    return "ISO-8859-" + std::to_string(code_page - 28590);
  }
  return "CP" + std::to_string(code_page);
}

std::wstring CodePageToUnicode(const std::string& text, unsigned int code_page) {
  // glibc's UTF-8 decoder lets values above U+10FFFF through; ours does not.
  if (code_page == kUtf8CodePage) return StringToWString(CutAtNul(text));
  Converter converter(kWideCharset, CodePageCharset(code_page));
  std::string bytes;
  if (!converter.valid() || !converter.Convert(text.data(), text.size(), bytes)) {
    return std::wstring();
  }
  std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
  bytes.copy(reinterpret_cast<char*>(wide.data()), wide.size() * sizeof(wchar_t));
  size_t nul = wide.find(L'\0');
  if (nul != std::wstring::npos) wide.resize(nul);
  return wide;
}

std::string UnicodeToCodePage(const std::wstring& wide, unsigned int code_page) {
  if (code_page == kUtf8CodePage) return CutAtNul(UnicodeToUtf8(wide));
  Converter converter(CodePageCharset(code_page), kWideCharset);
  std::string narrow;
  if (!converter.valid() || !converter.Convert(reinterpret_cast<const char*>(wide.data()),
                                               wide.size() * sizeof(wchar_t), narrow)) {
    return std::string();
  }
  return CutAtNul(std::move(narrow));
}

}  // namespace util::stringhelp
